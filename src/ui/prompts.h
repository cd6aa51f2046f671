// SPDX-License-Identifier: GPL-3.0-or-later
// One seam for the modal boxes that ask the user something: message boxes
// and file choosers. The program shows the real ones; a test installs a
// ScriptedDialogs that answers them and records what would have been shown.
// The timed notice and the About box are shown for real unless the script
// asks to record them instead.
#pragma once

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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

namespace DialogSeam {

// A box with one OK button, titled with the application name.
void MessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text);

// The chosen file's full path, or nothing when the chooser was cancelled.
std::optional<QString> ChooseFile(QWidget* owner, const FILE_CHOOSER& chooser);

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

} // namespace DialogSeam

// Installed for its lifetime; only one at a time.
class ScriptedDialogs {
public:
    struct Message {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Answers for the next choosers, in order. A chooser with no answer
    // queued is cancelled.
    void AnswerFile(const QString& path);
    void AnswerCancel();
    // Answers for the next unsaved-changes questions, in order; a question
    // with no answer queued is cancelled, so nothing is lost by surprise.
    QList<DialogSeam::UnsavedAnswer> unsavedAnswers;
    QStringList questions;
    // Answers for the other questions (Ask), by index, in order; one with no
    // answer queued gets its last answer, which cancels. Each question's
    // answers, as offered, are recorded.
    QList<int> answers;
    QList<QStringList> offered;

    bool bRecordNotices = true;
    bool bRecordAbout = true;

    QList<Message> messages;
    QList<FILE_CHOOSER> choosers;
    QStringList notices;
    int nAbout = 0;

    static ScriptedDialogs* Current();

private:
    friend std::optional<QString> DialogSeam::ChooseFile(QWidget*, const FILE_CHOOSER&);
    QList<std::optional<QString>> m_answers;
};
