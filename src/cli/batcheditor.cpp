/*
 * Runs the model's editor operations with no window: the four slot positions live in an array that
 * starts at ROW_DONT_CHANGE, and notices, messages and open failures are recorded instead of
 * shown. Run clears those records, calls one operation, then turns what was recorded into true or
 * an English failure text.
 */
#include "batcheditor.h"

#include "catalogue.h"
#include "filetexts.h"

CBatchEditor::CBatchEditor() {
    m_positions.fill(ROW_DONT_CHANGE);
}

void CBatchEditor::SetPosition(int slot, int row) {
    m_positions.at(slot - SLOT_TOP_SHORT) = row;
}

int CBatchEditor::Position(int slot) const {
    return m_positions.at(slot - SLOT_TOP_SHORT);
}

int CBatchEditor::GetSelectorCount(int) const {
    return FUNCTION_COUNT;
}

void CBatchEditor::ShowNotice(const std::string&) {
    m_confirmed = true;
}

void CBatchEditor::ShowMessage(const std::string& text) {
    m_messages.push_back(text);
}

void CBatchEditor::ReportOpenFailure(const FileOpenError& error) {
    m_openFailure = error;
}

bool CBatchEditor::Run(Operation operation, const std::string& path, std::uint64_t expectedSize,
                       std::string& failure) {
    m_messages.clear();
    m_openFailure.reset();
    m_confirmed = false;
    try {
        (this->*operation)(path);
    } catch (const CFileException& e) {
        failure = CauseText(e.m_cause);
        return false;
    }
    // A confirming notice wins even if messages were recorded earlier in the same operation;
    // otherwise an open failure outranks the first message.
    if (m_confirmed)
        return true;
    if (m_openFailure)
        failure = OpenFailureText(*m_openFailure);
    else if (m_messages.empty())
        failure = "unknown error";
    else
        failure = ExplainMessage(m_messages.front(), path, expectedSize);
    return false;
}
