/*
 * Each DialogSeam call either shows a real Qt dialog or, while a ScriptedDialogs object lives,
 * records the request in that object and answers from its queued replies. Constructing a
 * ScriptedDialogs makes it the one current script, and destroying it brings back the real dialogs.
 * File answers queued by AnswerFile and AnswerCancel are used in order, and an empty queue reads
 * as a cancel.
 */
#include "dialogseam.h"

#include <QPushButton>

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The one live script, or nullptr; only the ScriptedDialogs constructor and destructor set it.
ScriptedDialogs* s_pScript = nullptr;

} // namespace

std::unique_ptr<QFileDialog> CreateFileChooser(QWidget* owner, const FILE_CHOOSER& chooser) {
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setAcceptMode(chooser.acceptMode);
    // Opening needs an existing file, while saving takes any name, a new one too.
    dialog->setFileMode(chooser.acceptMode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                                      : QFileDialog::AnyFile);
    dialog->setNameFilter(chooser.strNameFilter);
    dialog->setDefaultSuffix(chooser.strDefaultSuffix);
    // A given name opens the chooser in its folder with its file name selected; a relative name's
    // folder comes from QFileInfo::absolutePath, against the current directory.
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
        // With no queued answer left, the chooser is taken as cancelled. Otherwise each answer is
        // used once, first queued first, and a queued nullopt is a cancel too.
        if (s_pScript->m_answers.isEmpty())
            return std::nullopt;
        return s_pScript->m_answers.takeFirst();
    }
    const std::unique_ptr<QFileDialog> dialog = CreateFileChooser(owner, chooser);
    // Closing without accepting and accepting with nothing selected both give nullopt.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

DialogSeam::UnsavedAnswer DialogSeam::AskUnsaved(QWidget* owner, const QString& text,
                                                 const QString& save, const QString& discard,
                                                 const QString& cancel) {
    if (s_pScript) {
        s_pScript->questions.append(text);
        // With no scripted answer left, the question is answered as cancel.
        return s_pScript->unsavedAnswers.isEmpty() ? UnsavedAnswer::cancel
                                                   : s_pScript->unsavedAnswers.takeFirst();
    }
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text,
                    QMessageBox::NoButton, owner);
    QPushButton* saveButton = box.addButton(save, QMessageBox::AcceptRole);
    QPushButton* discardButton = box.addButton(discard, QMessageBox::DestructiveRole);
    QPushButton* cancelButton = box.addButton(cancel, QMessageBox::RejectRole);
    box.setDefaultButton(saveButton);
    // Escape clicks cancelButton, and any outcome other than save or discard ends as cancel below.
    box.setEscapeButton(cancelButton);
    box.setAccessibleName(QCoreApplication::applicationName());
    box.setAccessibleDescription(text);
    box.exec();
    if (box.clickedButton() == saveButton)
        return UnsavedAnswer::save;
    if (box.clickedButton() == discardButton)
        return UnsavedAnswer::discard;
    return UnsavedAnswer::cancel;
}

bool DialogSeam::RecordNotice(const QString& text) {
    // A false result means nothing was recorded.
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
    // Only one script may live at a time; a second one trips this assertion in debug builds.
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
