// SPDX-License-Identifier: GPL-3.0-or-later
#include "outcomeview.h"

#include "notice.h"
#include "prompts.h"
#include "texts.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The reasons the editor has words for, each matched by its English row.
constexpr TextId REASONS[] = {TextId::reasonNameChanged, TextId::reasonTornInPlace,
                              TextId::reasonChanged,     TextId::reasonNotCodeplug,
                              TextId::reasonAppeared,    TextId::reasonUnreadable,
                              TextId::reasonSizeLimit};

// The English row as a pattern: its "%1" and "%2" match anything.
QRegularExpression PatternOf(const QString& english) {
    static const QRegularExpression place(QStringLiteral("%[1-9]"));
    QString pattern;
    qsizetype from = 0;
    for (auto it = place.globalMatch(english); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        pattern += QRegularExpression::escape(english.mid(from, match.capturedStart() - from)) +
                   QStringLiteral("(.*)");
        from = match.capturedEnd();
    }
    pattern += QRegularExpression::escape(english.mid(from));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption);
}

QString ReasonWords(const std::string& reason, Language language) {
    const QString english = QString::fromStdString(reason);
    for (const TextId id : REASONS) {
        const QRegularExpressionMatch match =
            PatternOf(LanguageText(id, Language::English)).match(english);
        if (!match.hasMatch())
            continue;
        const QString text = LanguageText(id, language);
        // In one pass: a name or the system's words may hold "%2" themselves.
        switch (match.lastCapturedIndex()) {
        case 0:
            return text;
        case 1:
            return text.arg(match.captured(1));
        default:
            return text.arg(match.captured(1), match.captured(2));
        }
    }
    // Words no row holds yet: the model's own, still better than none.
    return english;
}

} // namespace

QString FailureWords(const FileError& error, Language language) {
    QString words;
    if (error.partlyWritten)
        words = LanguageText(TextId::partlyWritten, language)
                    .arg(QString::fromStdString(error.SystemText()));
    else if (error.writtenNotFlushed)
        words = LanguageText(TextId::writtenNotFlushed, language)
                    .arg(QString::fromStdString(error.SystemText()));
    else if (!error.reason.empty())
        words = ReasonWords(error.reason, language);
    else
        return {};
    // Named as the standard report names it.
    const std::string name = error.afterOpen ? AbsolutePath(error.path) : error.path;
    return QFile::decodeName(QByteArray::fromStdString(name)) + QStringLiteral(": ") + words;
}

bool ReportFailure(QWidget* owner, const Outcome& outcome, Language language) {
    switch (outcome.failure) {
    case Failure::none:
        return false;
    case Failure::open: {
        const QString words = FailureWords(outcome.error, language);
        ShowMessage(owner, outcome.error.notRegular ? QString::fromUtf8(TEXT_FILE_NOT_VALID)
                           : !words.isEmpty()       ? words
                                              : QString::fromStdString(outcome.error.ReportText()));
        break;
    }
    case Failure::io: {
        // A failure once the file was open is reported as a stop, with the
        // file's full path; the editor goes on.
        const QString words = FailureWords(outcome.error, language);
        Prompts::MessageBox(owner, QMessageBox::Critical,
                            !words.isEmpty() ? words
                                             : QString::fromStdString(outcome.error.ReportText()));
        break;
    }
    case Failure::notValid:
        ShowMessage(owner, QString::fromUtf8(TEXT_FILE_NOT_VALID));
        break;
    case Failure::readError:
        ShowMessage(owner, QString::fromUtf8(TEXT_FILE_READ_ERROR));
        break;
    }
    return true;
}

void ShowMessage(QWidget* owner, const QString& text) {
    Prompts::MessageBox(owner, QMessageBox::Warning, text);
}

void ShowNotice(QWidget* owner, Notice notice, Language language) {
    const QString text = QString::fromUtf8(NoticeText(notice, language));
    if (Prompts::RecordNotice(text))
        return;
    CTempDlg dlg(text, owner);
    dlg.DoModal();
}
