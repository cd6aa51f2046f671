// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripteddialogs.h"

namespace {

// Holds the installed script in a file-level pointer that the constructor sets, the destructor
// clears and Current reads; chooser answers queue as file lists, with an empty optional meaning
// cancel.
ScriptedDialogs* s_pScript = nullptr;

} // namespace

ScriptedDialogs::ScriptedDialogs() {
    Q_ASSERT(!s_pScript);
    s_pScript = this;
}

ScriptedDialogs::~ScriptedDialogs() {
    s_pScript = nullptr;
}

void ScriptedDialogs::AnswerFile(const QString& path) {
    // One file queues as a one-entry list, the same shape AnswerFiles queues.
    m_answers.append(QStringList{path});
}

void ScriptedDialogs::AnswerFiles(const QStringList& paths) {
    m_answers.append(paths);
}

void ScriptedDialogs::AnswerCancel() {
    m_answers.append(std::nullopt);
}

ScriptedDialogs* ScriptedDialogs::Current() {
    return s_pScript;
}
