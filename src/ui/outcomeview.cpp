// SPDX-License-Identifier: GPL-3.0-or-later
#include "outcomeview.h"

#include "notice.h"
#include "prompts.h"
#include "texts.h"

#include <QFile>

namespace {

// The one place the editor words each refusal of the file access.
QString RefusalWords(const FileError& error, Language language) {
    // Reasons that take numbers get found as %1 and wanted as %2; for example found 100 and wanted
    // 512 fill the template as 100 then 512.
    const auto text = [language](TextId id) { return LanguageText(id, language); };
    const QString found = QString::number(error.found);
    const QString wanted = QString::number(error.wanted);
    switch (error.refusal) {
    // Breaks out to the empty string at the end, as any other unlisted value would.
    case FileRefusal::none:
        break;
    case FileRefusal::nameChanged:
        return text(TextId::reasonNameChanged);
    case FileRefusal::tornInPlace:
        return text(TextId::reasonTornInPlace).arg(found, wanted);
    case FileRefusal::sparseInPlace:
        return text(TextId::reasonSparseInPlace);
    case FileRefusal::compressedInPlace:
        return text(TextId::reasonCompressedInPlace);
    case FileRefusal::sizeLimit:
        return text(TextId::reasonSizeLimit).arg(found, wanted);
    case FileRefusal::changed:
        return text(TextId::reasonChanged);
    case FileRefusal::notCodeplug:
        return text(TextId::reasonNotCodeplug);
    case FileRefusal::appeared:
        return text(TextId::reasonAppeared);
    case FileRefusal::unreadable:
        // The system's own text for the error fills this reason's only placeholder.
        return text(TextId::reasonUnreadable).arg(QString::fromStdString(error.SystemText()));
    case FileRefusal::replacedWhileSaving:
        return text(TextId::reasonReplacedWhileSaving);
    case FileRefusal::writtenWhileSaving:
        return text(TextId::reasonWrittenWhileSaving);
    case FileRefusal::movedWhilePatching:
        return text(TextId::reasonMovedWhilePatching);
    case FileRefusal::sourceItself:
        return text(TextId::reasonSourceItself);
    case FileRefusal::notButtonSettings:
        return text(TextId::reasonNotButtonSettings);
    }
    return {};
}

} // namespace

QString FailureWords(const FileError& error, Language language) {
    QString words;
    // A partial write is worded before an unflushed one, and both before a refusal, so an error
    // with several flags set is worded by the first; an error with none of them gives an empty
    // string, which FailureText takes as its cue to use the standard report.
    if (error.partlyWritten)
        words = LanguageText(TextId::partlyWritten, language)
                    .arg(QString::fromStdString(error.SystemText()));
    else if (error.writtenNotFlushed)
        words = LanguageText(TextId::writtenNotFlushed, language)
                    .arg(QString::fromStdString(error.SystemText()));
    else if (error.refusal != FileRefusal::none)
        words = RefusalWords(error, language);
    else
        return {};
    // Named as the standard report names it.
    return QFile::decodeName(QByteArray::fromStdString(error.ReportedPath())) +
           QStringLiteral(": ") + words;
}

QString FailureText(const Outcome& outcome, Language language) {
    switch (outcome.failure) {
    case Failure::none:
        break;
    case Failure::open:
    case Failure::io: {
        // When the opened path was not a regular file, an open failure is shown as an invalid file
        // and not with the error's own wording.
        if (outcome.failure == Failure::open && outcome.error.notRegular)
            return QString::fromUtf8(TEXT_FILE_NOT_VALID);
        const QString words = FailureWords(outcome.error, language);
        // An empty wording means none of FailureWords' cases applied, so the error's standard
        // report text is shown instead.
        return !words.isEmpty() ? words : QString::fromStdString(outcome.error.ReportText());
    }
    case Failure::notValid:
        return QString::fromUtf8(TEXT_FILE_NOT_VALID);
    case Failure::readError:
        return QString::fromUtf8(TEXT_FILE_READ_ERROR);
    }
    return {};
}

bool ReportFailure(QWidget* owner, const Outcome& outcome, Language language) {
    // Returns false with nothing shown for a successful outcome, so callers can branch on the
    // result.
    if (outcome.Ok())
        return false;
    // A failure once the file was open is reported as a stop, with the
    // file's full path; the editor goes on.
    if (outcome.failure == Failure::io)
        Prompts::MessageBox(owner, QMessageBox::Critical, FailureText(outcome, language));
    else
        ShowMessage(owner, FailureText(outcome, language));
    return true;
}

void ShowMessage(QWidget* owner, const QString& text) {
    Prompts::MessageBox(owner, QMessageBox::Warning, text);
}

void ShowNotice(QWidget* owner, Notice notice, Language language) {
    const QString text = QString::fromUtf8(NoticeText(notice, language));
    // When RecordNotice returns true, the notice goes no further: no box is built or shown.
    if (Prompts::RecordNotice(text))
        return;
    // The box lives on the stack for the whole modal run and closes itself after NOTICE_PERIOD_MS;
    // its result is not used.
    CTempDlg dlg(text, owner);
    dlg.DoModal();
}
