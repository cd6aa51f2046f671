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
Prompts::UnsavedAnswer AskUnsaved(QWidget* owner, TextId question, Language language,
                                  const std::string& path = {});

// What came of saving a codeplug with the questions asked on the way.
struct CodeplugSaveResult {
    // The save's outcome; nothing when the user chose Cancel, No or Reload.
    std::optional<Outcome> outcome;
    // The user chose to reload the document's file instead.
    bool reload = false;
};

// Saves the document's codeplug to `path`. Every question is put by the
// save itself, of the file it holds locked right before the write: over the
// document's own file, when another program changed it (Overwrite, Reload,
// Cancel); over another file, when it does not look like a codeplug (Yes,
// No). After Overwrite or Yes the save asks the file again, and replaces it
// only if it is still what the user agreed to; otherwise the user is asked
// again. A file that cannot be read to tell is not written.
CodeplugSaveResult SaveCodeplugAskingFirst(QWidget* owner, CCodeplugDocument& document,
                                           const std::string& path, Language language);

// Applies the document's choices to `path`; a file without the codeplug
// prefix is patched only when the user says so. Nothing when not.
std::optional<Outcome> ApplyAskingFirst(QWidget* owner, const CCodeplugDocument& document,
                                        const std::string& path, Language language);

// A file loaded as a codeplug lacks the prefix.
void WarnNotCodeplug(QWidget* owner, const std::string& path, Language language);
