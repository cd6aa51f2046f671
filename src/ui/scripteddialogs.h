// SPDX-License-Identifier: GPL-3.0-or-later
// The test double of the prompts: installed by a test, it answers the
// prompts from a script and records what would have been shown. It lives in
// the library because the prompts consult it.
#pragma once

#include "prompts.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <optional>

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
    // Several files from one chooser (Prompts::ChooseFiles).
    void AnswerFiles(const QStringList& paths);
    void AnswerCancel();
    // Answers for the next unsaved-changes questions, in order; a question
    // with no answer queued is cancelled, so nothing is lost by surprise.
    QList<Prompts::UnsavedAnswer> unsavedAnswers;
    QStringList questions;
    // Answers for the other questions (Ask), by index, in order; one with no
    // answer queued gets its last answer, which cancels. Each question's
    // answers, as offered, are recorded.
    QList<int> answers;
    QList<QStringList> offered;

    bool bRecordNotices = true;
    bool bRecordAbout = true;

    // A batch's progress dialog is cancelled before this file (0-based);
    // negative: never.
    qsizetype nCancelBatchAt = -1;

    QList<Message> messages;
    // The details of each summary (Prompts::Summary), whose text is among
    // the messages.
    QStringList details;
    // How many of the choosers took several files.
    int nMultipleChoosers = 0;
    QList<FILE_CHOOSER> choosers;
    QStringList notices;
    int nAbout = 0;

    static ScriptedDialogs* Current();

private:
    friend std::optional<QString> Prompts::ChooseFile(QWidget*, const FILE_CHOOSER&);
    friend std::optional<QStringList> Prompts::ChooseFiles(QWidget*, const FILE_CHOOSER&);
    QList<std::optional<QStringList>> m_answers;
};
