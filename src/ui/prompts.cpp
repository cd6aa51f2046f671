// SPDX-License-Identifier: GPL-3.0-or-later
#include "prompts.h"

#include "scripteddialogs.h"

#include "filenames.h"

#include <QPushButton>

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include <filesystem>
#include <system_error>

namespace {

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

// Qt lists a name that is not UTF-8 with U+FFFD for its bad bytes, and its
// open chooser then refuses that text as a missing file. A name that stands
// for one existing file by its bytes (ChosenPath) is taken; the caller
// finds the file from the text the same way.
class FileChooser : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList files = selectedFiles();
        if (acceptMode() == AcceptOpen && files.size() == 1 && !QFileInfo::exists(files[0])) {
            const std::optional<std::string> path = ChosenPath(files[0]);
            std::error_code ec;
            if (path && std::filesystem::is_regular_file(*path, ec)) {
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

// Qt's chooser opens at a size of its own whatever the font, and at a large
// font its columns are cramped: sized from the font, within the screen.
void SizeFromFont(QFileDialog* dialog, const QWidget* owner) {
    const QFontMetrics metrics(dialog->font());
    const int character = metrics.averageCharWidth();
    QSize size = QSize(100 * character, 30 * metrics.height()).expandedTo(dialog->sizeHint());
    const QScreen* screen =
        owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog->resize(size);
    if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Name, Size, Type, Date Modified.
        const int padding = 3 * character;
        const int widths[] = {
            40 * character, metrics.horizontalAdvance(QStringLiteral("999.9 KiB")) + padding,
            metrics.horizontalAdvance(QStringLiteral("rdt File")) + padding,
            metrics.horizontalAdvance(QStringLiteral("31/12/2026 23:59")) + padding};
        for (int column = 0; column < 4 && column < view->header()->count(); ++column)
            view->header()->resizeSection(column, widths[column]);
    }
}

} // namespace

std::unique_ptr<QFileDialog> CreateFileChooser(QWidget* owner, const FILE_CHOOSER& chooser) {
    auto dialog = std::make_unique<FileChooser>(owner);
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
    SizeFromFont(dialog.get(), owner);
    return dialog;
}

void Prompts::MessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text) {
    const QString title = QCoreApplication::applicationName();
    if (ScriptedDialogs* const pScript = ScriptedDialogs::Current()) {
        pScript->messages.append({icon, title, text});
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    // Screen readers announce an alert by its name and description.
    box.setAccessibleName(title);
    box.setAccessibleDescription(text);
    box.exec();
}

std::optional<QString> Prompts::ChooseFile(QWidget* owner, const FILE_CHOOSER& chooser) {
    if (ScriptedDialogs* const pScript = ScriptedDialogs::Current()) {
        pScript->choosers.append(chooser);
        if (pScript->m_answers.isEmpty())
            return std::nullopt;
        return pScript->m_answers.takeFirst();
    }
    const std::unique_ptr<QFileDialog> dialog = CreateFileChooser(owner, chooser);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

Prompts::UnsavedAnswer Prompts::AskUnsaved(QWidget* owner, const QString& text, const QString& save,
                                           const QString& discard, const QString& cancel) {
    if (ScriptedDialogs* const pScript = ScriptedDialogs::Current()) {
        pScript->questions.append(text);
        return pScript->unsavedAnswers.isEmpty() ? UnsavedAnswer::cancel
                                                 : pScript->unsavedAnswers.takeFirst();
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

int Prompts::Ask(QWidget* owner, const QString& text, const QStringList& answers,
                 int defaultAnswer) {
    if (ScriptedDialogs* const pScript = ScriptedDialogs::Current()) {
        pScript->questions.append(text);
        pScript->offered.append(answers);
        return pScript->answers.isEmpty() ? int(answers.size()) - 1 : pScript->answers.takeFirst();
    }
    return ShowQuestion(owner, text, answers, defaultAnswer);
}

bool Prompts::RecordNotice(const QString& text) {
    ScriptedDialogs* const pScript = ScriptedDialogs::Current();
    if (!pScript || !pScript->bRecordNotices)
        return false;
    pScript->notices.append(text);
    return true;
}

bool Prompts::RecordAbout() {
    ScriptedDialogs* const pScript = ScriptedDialogs::Current();
    if (!pScript || !pScript->bRecordAbout)
        return false;
    ++pScript->nAbout;
    return true;
}
