// SPDX-License-Identifier: GPL-3.0-or-later
#include "askfirst.h"

#include "outcomeview.h"

#include <QFile>

namespace {

QString FileName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(MakeFileTitle(path)));
}

QString Text(TextId id, Language language, const std::string& path) {
    return LanguageText(id, language).arg(FileName(path));
}

bool IsDocumentFile(const CCodeplugDocument& document, const std::string& path) {
    return !document.Path().empty() &&
           (path == document.Path() || IsSameFile(path, document.Path()));
}

CodeplugSavePlan PlanOverDocument(QWidget* owner, const CCodeplugDocument& document,
                                  Language language) {
    // Missing: the save makes it again. Unknown: the save tries, and reports
    // a real failure in its own words.
    if (document.ChangedOnDisk() != DiskChange::changed)
        return {};
    const QStringList answers = {LanguageText(TextId::overwriteAnswer, language),
                                 LanguageText(TextId::reloadAnswer, language),
                                 LanguageText(TextId::cancelAnswer, language)};
    // Enter cancels: a reflex must not cost the other program's work.
    const int answer = DialogSeam::Ask(
        owner, Text(TextId::changedOnDiskQuestion, language, document.Path()), answers, 2);
    using Step = CodeplugSavePlan::Step;
    return {answer == 0 ? Step::save : answer == 1 ? Step::reload : Step::cancel, {}};
}

bool AskYesNo(QWidget* owner, const QString& question, Language language) {
    const QStringList answers = {LanguageText(TextId::yesAnswer, language),
                                 LanguageText(TextId::noAnswer, language)};
    return DialogSeam::Ask(owner, question, answers, 1) == 0;
}

} // namespace

DialogSeam::UnsavedAnswer AskUnsaved(QWidget* owner, TextId question, Language language,
                                     const std::string& path) {
    const QString text =
        path.empty() ? LanguageText(question, language) : Text(question, language, path);
    return DialogSeam::AskUnsaved(owner, text, LanguageText(TextId::saveAnswer, language),
                                  LanguageText(TextId::discardAnswer, language),
                                  LanguageText(TextId::cancelAnswer, language));
}

CodeplugSavePlan PlanCodeplugSave(QWidget* owner, const CCodeplugDocument& document,
                                  const std::string& path, Language language) {
    if (IsDocumentFile(document, path))
        return PlanOverDocument(owner, document, language);
    const Outcome probe = ReadCodeplugPrefix(path);
    if (!probe.Ok()) {
        // No file: nothing to ask, but one that appears meanwhile was never
        // looked at. Any other failure is the save's to report.
        if (probe.error.cause != FileCause::fileNotFound)
            return {};
        return {CodeplugSavePlan::Step::save, [](const FileStamp&) {
                    return std::string("appeared while the editor was saving; not replaced");
                }};
    }
    if (!probe.looksLikeCodeplug &&
        !AskYesNo(owner, Text(TextId::replaceNotCodeplugQuestion, language, path), language))
        return {CodeplugSavePlan::Step::cancel, {}};
    // Only the file looked at (and, maybe, agreed to) is replaced.
    const FileStamp seen = probe.stamp;
    return {CodeplugSavePlan::Step::save, [seen](const FileStamp& old) {
                return old == seen ? std::string()
                                   : std::string("changed while the editor was asking about it; "
                                                 "not replaced");
            }};
}

std::optional<Outcome> ApplyAskingFirst(QWidget* owner, const CCodeplugDocument& document,
                                        const std::string& path, Language language) {
    Outcome outcome = document.ApplyButtonsToCodeplug(path);
    if (outcome.failure != Failure::notValid || outcome.looksLikeCodeplug)
        return outcome;
    if (!AskYesNo(owner, Text(TextId::patchNotCodeplugQuestion, language, path), language))
        return std::nullopt;
    return document.ApplyButtonsToCodeplug(path, Patch::anyFile);
}

void WarnNotCodeplug(QWidget* owner, const std::string& path, Language language) {
    ShowMessage(owner, Text(TextId::notCodeplugWarning, language, path));
}
