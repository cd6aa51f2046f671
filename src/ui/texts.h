// SPDX-License-Identifier: GPL-3.0-or-later
// The window's own texts in English and Italian, in one table. The
// catalogue's names and the notices are the model's; the slots' labels come
// from the slot table.
#pragma once

#include "catalogue.h"
#include "slots.h"

#include <QLocale>
#include <QString>

enum class TextId {
    // The menu bar.
    menuFile,
    loadCodeplug,
    saveCodeplug,
    saveCodeplugAs,
    applyButtons,
    loadButtons,
    saveButtonsAs,
    exit,
    menuLanguage,
    english,
    italian,
    menuHelp,
    about,
    recentMenu,
    // The window menu, in the system's language.
    restore,
    move,
    size,
    minimize,
    maximize,
    close,
    onTop,
    // The apply chooser's title, in the system's language.
    applyTitle,
    // The panel.
    codeplugLabel,
    // Before choices would be lost.
    unsavedQuestion,        // "%1": the codeplug's file name
    unsavedButtonsQuestion, // no codeplug loaded
    saveAnswer,
    discardAnswer,
    cancelAnswer,
    // Before writing over a file another program changed, or one that does
    // not look like a codeplug. "%1": the file's name.
    changedOnDiskQuestion,
    overwriteAnswer,
    reloadAnswer,
    patchNotCodeplugQuestion,
    replaceNotCodeplugQuestion,
    yesAnswer,
    noAnswer,
    notCodeplugWarning, // after loading one
    // Why Move and On Top are greyed where the window system cannot place
    // windows, in the system's language.
    moveUnavailable,
    onTopUnavailable,
    // The reasons a file was not written, one for each refusal of the file
    // access, with "%1", "%2" where they hold a number or the system's words.
    reasonNameChanged,
    reasonTornInPlace,
    reasonChanged,
    reasonNotCodeplug,
    reasonAppeared,
    reasonUnreadable,
    writtenNotFlushed, // "%1": the system's words
    // At start, when the settings file is not one the editor may use.
    // "%1": the file's path.
    settingsNotUsable,
    settingsTooLarge, // "%1": the file's path, "%2": the most it may hold
    // When the settings cannot be saved. "%1": the file or folder at fault.
    settingsNotSaved,
    reasonSizeLimit,
    partlyWritten, // "%1": the system's words
    // A name from the file chooser that stands for several files.
    ambiguousName, // "%1": the name as chosen
    // More reasons a file was not written, or was patched in vain.
    reasonSparseInPlace,
    reasonCompressedInPlace,
    reasonReplacedWhileSaving,
    reasonWrittenWhileSaving,
    reasonMovedWhilePatching,
    reasonSourceItself,
    reasonNotButtonSettings,
    // The apply to several codeplugs. "%1", "%2": numbers or a file's name.
    batchProgress,               // "%1" of "%2" files, "%3" the file's name
    batchNotCodeplugQuestion,    // "%1": how many, "%2": their names
    batchNotCodeplugQuestionOne, // the same for one file, "%1": its name
    batchNotCodeplugSkipped,     // the reason for those the user did not patch
    batchCounts,                 // "%1" files: "%2" modified ... "%5" failed
    batchNotReachedCount,        // "%1": how many, after Cancel
    batchNotReachedOne,          // the same for one file
    batchModified,               // headings of the summary's lists
    batchUnchanged,
    batchRefused,
    batchFailed,
    batchNotReached,
    batchMore, // "%1": how many more the details list
    // Under the file chooser's list. "%1": the names, as typed.
    unlistedNames,
    // The window's accessible description when the system's font would make
    // it larger than the screen. "%1": the size shown, "%2": the system's.
    fontShrunkToFit,
};

QString LanguageText(TextId id, Language language);

// The locale of an interface language: what a screen reader is told the
// window's texts are in, so that it reads them with a voice of that
// language.
QLocale LanguageLocale(Language language);

// A slot's label as the panel shows it, with its leading blank.
QString SlotLabel(Slot slot, Language language);

// The window's title: the caption, after the open codeplug's file name
// (`fileName`, empty for none) with the mark of unsaved changes.
QString WindowTitle(const QString& fileName);
