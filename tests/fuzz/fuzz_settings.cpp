// Loading button settings files of any content, then saving the result and
// loading it back.
#include "catalogue.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = ScratchDir() + "/in.dat";
    const std::string out = ScratchDir() + "/out.dat";
    FUZZ_CHECK(WriteWhole(in, data, size));

    FuzzEditor editor;
    editor.positions = {7, 7, 7, 7};
    editor.LoadButtonSettings(in);
    if (size != BUTTON_SETTINGS_SIZE) {
        FUZZ_CHECK(editor.notices == 0 && editor.messages == 1);
        for (int p : editor.positions)
            FUZZ_CHECK(p == 7);
        return 0;
    }
    FUZZ_CHECK(editor.notices == 1 && editor.messages == 0);
    for (std::size_t i = 0; i < SLOT_ORDER.size(); ++i) {
        const int expected = data[i] < FUNCTION_COUNT ? data[i] : ROW_UNASSIGNED;
        FUZZ_CHECK(editor.Position(SLOT_ORDER[i]) == expected);
    }

    editor.SaveButtonSettings(out);
    FUZZ_CHECK(editor.notices == 2);
    const std::string saved = ReadWhole(out);
    FUZZ_CHECK(saved.size() == BUTTON_SETTINGS_SIZE);
    FuzzEditor again;
    again.LoadButtonSettings(out);
    FUZZ_CHECK(again.positions == editor.positions);
    return 0;
}
