// One model operation between two marker calls, for counting its system
// calls with strace: bench_ops load|save|apply FILE BEGIN END. BEGIN and END
// are folders, which every operation refuses at its first call.
#include "codeplug.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

class NullView : public CButtonEditor {
public:
    std::array<int, 4> positions = {5, 24, 2, 30};
    bool confirmed = false;

protected:
    int GetSelectorPosition(int slot) const override { return positions[Index(slot)]; }
    void SetSelectorPosition(int slot, int p) override { positions[Index(slot)] = p; }
    int GetSelectorCount(int) const override { return 34; }
    void SetCodeplugName(const std::string&) override {}
    void ShowNotice(const std::string&) override { confirmed = true; }
    void ShowMessage(const std::string&) override {}
    int GetLanguage() const override { return 0; }

private:
    static std::size_t Index(int slot) { return static_cast<std::size_t>(slot - SLOT_TOP_SHORT); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_ops load|save|apply FILE BEGIN END\n");
        return 2;
    }
    const std::string op = argv[1];
    void (CButtonEditor::*run)(const std::string&) = nullptr;
    if (op == "load")
        run = &CButtonEditor::LoadCodeplug;
    else if (op == "save")
        run = &CButtonEditor::SaveCodeplug;
    else if (op == "apply")
        run = &CButtonEditor::ApplyButtonsToCodeplug;
    else
        return 2;
    NullView view;
    (view.*run)(argv[3]);
    view.confirmed = false;
    (view.*run)(argv[2]);
    const bool ok = view.confirmed;
    (view.*run)(argv[4]);
    return ok ? 0 : 1;
}
