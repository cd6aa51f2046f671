// SPDX-License-Identifier: GPL-3.0-or-later
// The questions the editor asks before something could be lost: unsaved
// choices, a codeplug another program changed since the editor read or
// wrote it, and a file that does not look like a codeplug.
#pragma once

#include "codeplug.h"
#include "prompts.h"
#include "texts.h"

#include <optional>
#include <string>

class QString;
class QWidget;

// Asks about unsaved choices with `question`, in `language`; its "%1" is
// the file name of `path`.
DialogSeam::UnsavedAnswer AskUnsaved(QWidget* owner, TextId question, Language language,
                                     const std::string& path = {});

// What to do before writing a codeplug.
struct CodeplugSavePlan {
    enum class Step { save, reload, cancel };
    Step step = Step::save;
    // Asked of the file the save holds: it must be the one the question was
    // about.
    ReplaceCheck check;
};

// Over the document's own file: asks when another program changed it.
// Over another existing file: asks when it does not look like a codeplug.
CodeplugSavePlan PlanCodeplugSave(QWidget* owner, const CCodeplugDocument& document,
                                  const std::string& path, Language language);

// Applies the document's choices to `path`; a file without the codeplug
// prefix is patched only when the user says so. Nothing when not.
std::optional<Outcome> ApplyAskingFirst(QWidget* owner, const CCodeplugDocument& document,
                                        const std::string& path, Language language);

// A file loaded as a codeplug lacks the prefix.
void WarnNotCodeplug(QWidget* owner, const std::string& path, Language language);
