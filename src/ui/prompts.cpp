// SPDX-License-Identifier: GPL-3.0-or-later
#include "prompts.h"

#include "scripteddialogs.h"

#include "filenames.h"
#include "texts.h"

#include <QProgressDialog>
#include <QPushButton>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QTextEdit>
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

// Qt's chooser checks the text it shows, and a name that is not UTF-8 is
// text only with U+FFFD or \xHH in place of its bytes. The caller finds the
// file from the text by its bytes (ChosenPath); so does the chooser: an open
// chooser takes a name that stands for one existing file, and a save chooser
// asks before replacing whatever the save would replace, where Qt, finding
// no file of that text, would not.
//
// Qt does not list a name that is not UTF-8 at all (it skips it when it
// reads a folder). Under its list the chooser names those of the folder in
// view that its filter takes, as they are typed (EscapedName).
class FileChooser : public QFileDialog {
public:
    explicit FileChooser(QWidget* owner) : QFileDialog(owner) {
        connect(this, &QFileDialog::directoryEntered, this, [this] { ShowUnlisted(); });
        connect(this, &QFileDialog::filterSelected, this, [this] { ShowUnlisted(); });
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() != 1 || QFileInfo::exists(files[0])) {
            QFileDialog::accept();
            return;
        }
        const std::optional<std::string> path = ChosenPath(files[0]);
        std::error_code ec;
        if (acceptMode() == AcceptOpen) {
            if (path && std::filesystem::is_regular_file(*path, ec)) {
                QDialog::accept();
                return;
            }
        } else if (path) {
            // A dangling link is a name that exists all the same.
            const auto type = std::filesystem::symlink_status(*path, ec).type();
            if (!ec && type != std::filesystem::file_type::not_found &&
                type != std::filesystem::file_type::directory &&
                QMessageBox::warning(this, windowTitle(),
                                     tr("%1 already exists.\nDo you want to replace it?")
                                         .arg(QFileInfo(files[0]).fileName()),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        ShowUnlisted();
    }

private:
    // The names not UTF-8 in the folder in view: folders, and files the
    // chosen filter takes.
    QStringList Unlisted() const {
        // "Codeplug Files (*.rdt)": the patterns in the parentheses.
        QString filter = selectedNameFilter();
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
        if (open >= 0 && close > open)
            filter = filter.mid(open + 1, close - open - 1);
        const QStringList patterns = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList names;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(directory().absolutePath().toStdString(), ec),
             end;
             !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (IsUtf8(name))
                continue;
            const QString typed = EscapedName(name);
            std::error_code typeEc;
            if (it->is_directory(typeEc))
                names.append(typed + QLatin1Char('/'));
            else if (patterns.isEmpty() || QDir::match(patterns, typed))
                names.append(typed);
        }
        names.sort();
        return names;
    }

    void ShowUnlisted() {
        // Only Qt's own chooser has the layout; a native one lists names
        // its own way.
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (!grid)
            return;
        if (!m_unlisted) {
            m_unlisted = new QLabel(this);
            m_unlisted->setObjectName(QStringLiteral("unlistedNames"));
            m_unlisted->setWordWrap(true);
            m_unlisted->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                Qt::TextSelectableByKeyboard);
            grid->addWidget(m_unlisted, grid->rowCount(), 0, 1, grid->columnCount());
        }
        const QStringList names = Unlisted();
        const Language language = QLocale::system().language() == QLocale::Italian
                                      ? Language::Italian
                                      : Language::English;
        const QString text = names.isEmpty() ? QString()
                                             : LanguageText(TextId::unlistedNames, language)
                                                   .arg(names.join(QLatin1String(", ")));
        m_unlisted->setText(text);
        m_unlisted->setVisible(!text.isEmpty());
        // Said with the name field, where such a name is typed.
        if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            field->setAccessibleDescription(text);
    }

    QLabel* m_unlisted = nullptr;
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
        const std::optional<QStringList> answer = pScript->m_answers.takeFirst();
        if (!answer || answer->isEmpty())
            return std::nullopt;
        return answer->constFirst();
    }
    const std::unique_ptr<QFileDialog> dialog = CreateFileChooser(owner, chooser);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

std::optional<QStringList> Prompts::ChooseFiles(QWidget* owner, const FILE_CHOOSER& chooser) {
    if (ScriptedDialogs* const pScript = ScriptedDialogs::Current()) {
        pScript->choosers.append(chooser);
        ++pScript->nMultipleChoosers;
        if (pScript->m_answers.isEmpty())
            return std::nullopt;
        return pScript->m_answers.takeFirst();
    }
    const std::unique_ptr<QFileDialog> dialog = CreateFileChooser(owner, chooser);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles();
}

void Prompts::Summary(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                      const QString& details) {
    const QString title = QCoreApplication::applicationName();
    if (ScriptedDialogs* const pScript = ScriptedDialogs::Current()) {
        pScript->messages.append({icon, title, text});
        pScript->details.append(details);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    box.setDetailedText(details);
    // Qt's details take no focus, so Tab never reaches them and a screen
    // reader cannot say them: they take it, and the arrows move in them.
    if (auto* const shown = box.findChild<QTextEdit*>()) {
        shown->setFocusPolicy(Qt::StrongFocus);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    box.setAccessibleName(title);
    box.setAccessibleDescription(text);
    box.exec();
}

bool Prompts::Cancelled(QProgressDialog* progress, qsizetype done) {
    if (ScriptedDialogs* const pScript = ScriptedDialogs::Current()) {
        if (pScript->nCancelBatchAt >= 0 && done >= pScript->nCancelBatchAt)
            return true;
    }
    return progress && progress->wasCanceled();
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
