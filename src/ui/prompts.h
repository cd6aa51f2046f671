// SPDX-License-Identifier: GPL-3.0-or-later
// The prompts: the modal boxes that ask the user something (message boxes,
// questions, file choosers). They are shown for real unless a test has
// installed a ScriptedDialogs (scripteddialogs.h), which answers them and
// records what would have been shown. The timed notice and the About box are
// shown for real unless the script asks to record them instead.
#pragma once

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProgressDialog;
class QWidget;

// What a file chooser is asked for. An open chooser takes only an existing
// file; a save chooser asks before it replaces one.
struct FILE_CHOOSER {
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QString strDefaultSuffix; // without its period, or empty
    QString strFileName;      // initial file, or empty
    QString strNameFilter;    // "Codeplug Files (*.rdt)"
    QString strTitle;         // empty: the platform's own title
};

// The real chooser for `chooser`, not yet shown.
std::unique_ptr<QFileDialog> CreateFileChooser(QWidget* owner, const FILE_CHOOSER& chooser);

namespace Prompts {

// A box with one OK button, titled with the application name.
void MessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text);

// The chosen file's full path, or nothing when the chooser was cancelled.
std::optional<QString> ChooseFile(QWidget* owner, const FILE_CHOOSER& chooser);

// The same with several files at once (ExistingFiles): the chosen files'
// full paths, in the chooser's order.
std::optional<QStringList> ChooseFiles(QWidget* owner, const FILE_CHOOSER& chooser);

// A box with one OK button that tells how a batch went: `text` first, the
// complete list behind the box's details. Its accessible description is the
// text, as the other boxes'. The details take the focus, so that Tab
// reaches them and a screen reader reads them.
void Summary(QWidget* owner, QMessageBox::Icon icon, const QString& text, const QString& details);

// Whether the user cancelled `progress` (none yet: not shown) before file
// `done` (0-based); a script cancels at the file it was told to.
bool Cancelled(QProgressDialog* progress, qsizetype done);

// What to do with unsaved changes before they would be lost.
enum class UnsavedAnswer { save, discard, cancel };

// Asks with the three answers' texts given; Escape cancels.
UnsavedAnswer AskUnsaved(QWidget* owner, const QString& text, const QString& save,
                         const QString& discard, const QString& cancel);

// Asks with the answers' texts given, `defaultAnswer` taking Enter and the
// last taking Escape; returns the index of the answer chosen.
int Ask(QWidget* owner, const QString& text, const QStringList& answers, int defaultAnswer);

// True when a script took the notice or the About box; the caller shows the
// real one otherwise.
bool RecordNotice(const QString& text);
bool RecordAbout();

} // namespace Prompts
