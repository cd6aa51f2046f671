// SPDX-License-Identifier: GPL-3.0-or-later
// The apply to several codeplugs chosen at once: each file patched as
// quorvel-cli apply patches it (the model's apply in a CSyncGroup), a
// progress dialog for a long batch, one question for the files that do not
// look like codeplugs, and one summary at the end.
#pragma once

#include "codeplug.h"

#include <QStringList>

#include <cstddef>

class QWidget;

// How a batch ended, counted by what became of each file.
struct BatchCounts {
    std::size_t modified = 0;
    std::size_t unchanged = 0;
    std::size_t refused = 0; // not a codeplug, or the file access would not
    std::size_t failed = 0;
    std::size_t notReached = 0; // after Cancel
};

// Applies `choices` to the files the chooser gave (`chosen`, as its text),
// in order. A file that fails or is refused does not stop the rest; the
// files without the codeplug prefix are asked about once, after the others.
// Cancel in the progress dialog stops before the next file. The summary
// names every file with what became of it; when every file was patched the
// notice follows.
BatchCounts ApplyToCodeplugs(QWidget* owner, const ButtonChoices& choices,
                             const QStringList& chosen, Language language);
