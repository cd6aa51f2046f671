// SPDX-License-Identifier: GPL-3.0-or-later
#include "askfirst.h"

#include "filenames.h"
#include "outcomeview.h"

namespace {

// As the name field shows it.
QString FileName(const std::string& path) {
    // The file's title, as shown, with control characters made visible so that a newline in a name
    // cannot break the question's line.
    return VisibleControls(DisplayPath(MakeFileTitle(path)));
}

QString Text(TextId id, Language language, const std::string& path) {
    return LanguageText(id, language).arg(FileName(path));
}

bool IsDocumentFile(const CCodeplugDocument& document, const std::string& path) {
    // A document without a path never matches. Equal strings match at once; IsSameFile is asked
    // only when the spellings differ.
    return !document.Path().empty() &&
           (path == document.Path() || IsSameFile(path, document.Path()));
}

// Overwrite, Reload or Cancel, the last taking Enter: a reflex must not
// cost the other program's work.
int AskChangedOnDisk(QWidget* owner, const std::string& path, Language language) {
    const QStringList answers = {LanguageText(TextId::overwriteAnswer, language),
                                 LanguageText(TextId::reloadAnswer, language),
                                 LanguageText(TextId::cancelAnswer, language)};
    // The answer is the index in `answers`: 0 Overwrite, 1 Reload, 2 Cancel, which is also what
    // Enter gives.
    return Prompts::Ask(owner, Text(TextId::changedOnDiskQuestion, language, path), answers, 2);
}

bool AskYesNo(QWidget* owner, const QString& question, Language language) {
    const QStringList answers = {LanguageText(TextId::yesAnswer, language),
                                 LanguageText(TextId::noAnswer, language)};
    // Enter gives index 1, No, so only an explicit Yes returns true.
    return Prompts::Ask(owner, question, answers, 1) == 0;
}

} // namespace

Prompts::UnsavedAnswer AskUnsaved(QWidget* owner, TextId question, Language language,
                                  const std::string& path) {
    // Without a path the question's text is shown as it is, with no "%1" filled in.
    const QString text =
        path.empty() ? LanguageText(question, language) : Text(question, language, path);
    return Prompts::AskUnsaved(owner, text, LanguageText(TextId::saveAnswer, language),
                               LanguageText(TextId::discardAnswer, language),
                               LanguageText(TextId::cancelAnswer, language));
}

CodeplugSaveResult SaveCodeplugAskingFirst(QWidget* owner, CCodeplugDocument& document,
                                           const std::string& path, Language language) {
    Replaceable replaceable;
    if (IsDocumentFile(document, path)) {
        replaceable = document.OwnFile();
    } else {
        // Any codeplug; a file that is none only once the user agreed. No
        // file now: one that appears meanwhile was never looked at.
        FileInfo info;
        // A failed query counts as a file expected there. A query that finds no file leaves
        // fileExpected false, so a file that appears before the write is not replaced unasked.
        const bool unknown = QueryFile(path, info).Failed();
        replaceable.anyCodeplug = true;
        replaceable.fileExpected = unknown || info.exists;
    }
    for (;;) {
        DiskCheck check;
        // Each pass saves; `check` tells what the locked file held when the save declined to
        // write.
        const Outcome outcome = document.SaveCodeplug(path, replaceable, &check);
        switch (check.change) {
        case DiskChange::changed: {
            const int answer = AskChangedOnDisk(owner, document.Path(), language);
            // Overwrite (0) goes round again; Reload (1) returns reload true, and Cancel (2)
            // returns reload false, both with no outcome.
            if (answer != 0)
                return {std::nullopt, answer == 1};
            break;
        }
        case DiskChange::notCodeplug:
            if (!AskYesNo(owner, Text(TextId::replaceNotCodeplugQuestion, language, path),
                          language))
                return {};
            break;
        case DiskChange::none:
        case DiskChange::appeared:
        case DiskChange::unknown:
            // These checks leave nothing to ask, so the save's outcome ends the loop.
            return {outcome};
        }
        // Only what the user saw and agreed to is replaced: asked again of
        // the locked file, a further change asks again.
        replaceable.bytes = check.found;
    }
}

std::optional<Outcome> ApplyAskingFirst(QWidget* owner, const CCodeplugDocument& document,
                                        const std::string& path, Language language) {
    Outcome outcome = document.ApplyButtonsToCodeplug(path);
    // A failure other than notValid, or a file that looks like a codeplug, is returned as it is
    // without asking.
    if (outcome.failure != Failure::notValid || outcome.looksLikeCodeplug)
        return outcome;
    if (!AskYesNo(owner, Text(TextId::patchNotCodeplugQuestion, language, path), language))
        return std::nullopt;
    // The second apply reads the file afresh and patches it with Patch::anyFile.
    return document.ApplyButtonsToCodeplug(path, Patch::anyFile);
}

void WarnNotCodeplug(QWidget* owner, const std::string& path, Language language) {
    ShowMessage(owner, Text(TextId::notCodeplugWarning, language, path));
}
