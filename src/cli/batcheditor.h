// The model's editor without a window: the "selectors" are four numbers and
// every message is kept for the caller, so the command line runs exactly the
// operations the editor runs.
#pragma once

#include "codeplug.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CBatchEditor : public CButtonEditor {
public:
    CBatchEditor();

    void SetPosition(int slot, int row);
    int Position(int slot) const;

    using Operation = void (CButtonEditor::*)(const std::string&);

    // Runs one operation on `path`. True when it ended with its confirmation;
    // otherwise `failure` says why, in English. `expectedSize` is the length
    // the operation insists on, for the explanation of "File not Valid!".
    bool Run(Operation operation, const std::string& path, std::uint64_t expectedSize,
             std::string& failure);

protected:
    int GetSelectorPosition(int slot) const override { return Position(slot); }
    void SetSelectorPosition(int slot, int position) override { SetPosition(slot, position); }
    int GetSelectorCount(int) const override;
    void SetCodeplugName(const std::string&) override {}
    void ShowNotice(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    int GetLanguage() const override { return 0; }
    void ReportOpenFailure(const FileOpenError& error) override;

private:
    std::array<int, 4> m_positions; // indexed by offset - SLOT_TOP_SHORT
    std::vector<std::string> m_messages;
    std::optional<FileOpenError> m_openFailure;
    bool m_confirmed = false;
};
