// SPDX-License-Identifier: GPL-3.0-or-later
#include "outcomeview.h"

#include "notice.h"
#include "prompts.h"

bool ReportFailure(QWidget* owner, const Outcome& outcome) {
    switch (outcome.failure) {
    case Failure::none:
        return false;
    case Failure::open:
        ShowMessage(owner, outcome.error.notRegular
                               ? QString::fromUtf8(TEXT_FILE_NOT_VALID)
                               : QString::fromStdString(outcome.error.ReportText()));
        break;
    case Failure::io:
        // A failure once the file was open is reported as a stop, with the
        // file's full path; the editor goes on.
        DialogSeam::MessageBox(owner, QMessageBox::Critical,
                               QString::fromStdString(outcome.error.ReportText()));
        break;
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
    DialogSeam::MessageBox(owner, QMessageBox::Warning, text);
}

void ShowNotice(QWidget* owner, Notice notice, Language language) {
    const QString text = QString::fromUtf8(NoticeText(notice, language));
    if (DialogSeam::RecordNotice(text))
        return;
    CTempDlg dlg(text, owner);
    dlg.DoModal();
}
