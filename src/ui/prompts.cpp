// SPDX-License-Identifier: GPL-3.0-or-later
#include "prompts.h"

#include <QPushButton>

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {

ScriptedDialogs* s_pScript = nullptr;

// A warning box with a button an answer: the first accepts, the last
// rejects (Escape), any between is destructive. The answer's index, the
// last when the box was closed otherwise.
int ShowQuestion(QWidget* owner, const QString& text, const QStringList& answers,
                 int defaultAnswer) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                    QMessageBox::NoButton, owner);
    QList<QPushButton*> buttons;
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const auto role = i == 0                    ? QMessageBox::AcceptRole
                          : i == answers.size() - 1 ? QMessageBox::RejectRole
                                                    : QMessageBox::DestructiveRole;
        buttons.append(box.addButton(answers.at(i), role));
    }
    box.setDefaultButton(buttons.at(defaultAnswer));
    box.setEscapeButton(buttons.constLast());
    box.setAccessibleName(QCoreApplication::applicationName());
    box.setAccessibleDescription(text);
    box.exec();
    const qsizetype clicked = buttons.indexOf(box.clickedButton());
    return clicked < 0 ? int(answers.size()) - 1 : int(clicked);
}

} // namespace

std::unique_ptr<QFileDialog> CreateFileChooser(QWidget* owner, const FILE_CHOOSER& chooser) {
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setAcceptMode(chooser.acceptMode);
    dialog->setFileMode(chooser.acceptMode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                                      : QFileDialog::AnyFile);
    dialog->setNameFilter(chooser.strNameFilter);
    dialog->setDefaultSuffix(chooser.strDefaultSuffix);
    if (!chooser.strFileName.isEmpty()) {
        const QFileInfo initial(chooser.strFileName);
        dialog->setDirectory(initial.absolutePath());
        dialog->selectFile(initial.fileName());
    }
    if (!chooser.strTitle.isEmpty())
        dialog->setWindowTitle(chooser.strTitle);
    return dialog;
}

void DialogSeam::MessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
    const QString title = QCoreApplication::applicationName();
    if (s_pScript) {
        s_pScript->messages.append({icon, title, text});
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    // Screen readers announce an alert by its name and description.
    box.setAccessibleName(title);
    box.setAccessibleDescription(text);
    box.exec();
}

std::optional<QString> DialogSeam::ChooseFile(QWidget* owner, const FILE_CHOOSER& chooser) {
    if (s_pScript) {
        s_pScript->choosers.append(chooser);
        if (s_pScript->m_answers.isEmpty())
            return std::nullopt;
        return s_pScript->m_answers.takeFirst();
    }
    const std::unique_ptr<QFileDialog> dialog = CreateFileChooser(owner, chooser);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

DialogSeam::UnsavedAnswer DialogSeam::AskUnsaved(QWidget* owner, const QString& text,
                                                 const QString& save, const QString& discard,
                                                 const QString& cancel) {
    if (s_pScript) {
        s_pScript->questions.append(text);
        return s_pScript->unsavedAnswers.isEmpty() ? UnsavedAnswer::cancel
                                                   : s_pScript->unsavedAnswers.takeFirst();
    }
    switch (ShowQuestion(owner, text, {save, discard, cancel}, 0)) {
    case 0:
        return UnsavedAnswer::save;
    case 1:
        return UnsavedAnswer::discard;
    default:
        return UnsavedAnswer::cancel;
    }
}

int DialogSeam::Ask(QWidget* owner, const QString& text, const QStringList& answers,
                    int defaultAnswer) {
    if (s_pScript) {
        s_pScript->questions.append(text);
        s_pScript->offered.append(answers);
        return s_pScript->answers.isEmpty() ? int(answers.size()) - 1
                                            : s_pScript->answers.takeFirst();
    }
    return ShowQuestion(owner, text, answers, defaultAnswer);
}

bool DialogSeam::RecordNotice(const QString& text) {
    if (!s_pScript || !s_pScript->bRecordNotices)
        return false;
    s_pScript->notices.append(text);
    return true;
}

bool DialogSeam::RecordAbout() {
    if (!s_pScript || !s_pScript->bRecordAbout)
        return false;
    ++s_pScript->nAbout;
    return true;
}

ScriptedDialogs::ScriptedDialogs() {
    Q_ASSERT(!s_pScript);
    s_pScript = this;
}

ScriptedDialogs::~ScriptedDialogs() {
    s_pScript = nullptr;
}

void ScriptedDialogs::AnswerFile(const QString& path) {
    m_answers.append(path);
}

void ScriptedDialogs::AnswerCancel() {
    m_answers.append(std::nullopt);
}

ScriptedDialogs* ScriptedDialogs::Current() {
    return s_pScript;
}
