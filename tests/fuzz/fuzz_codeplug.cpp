// Loading codeplugs: the input as a file of its own length, and tiled to a
// full codeplug so that every slot byte comes from it. Then the slot reader
// of the command line and an apply, whose effect is checked byte by byte.
#include "catalogue.h"
#include "clirun.h"
#include "fuzzcheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string raw = ScratchDir() + "/raw.rdt";
    const std::string full = ScratchDir() + "/full.rdt";

    FUZZ_CHECK(WriteWhole(raw, data, size));
    FuzzEditor editor;
    editor.LoadCodeplug(raw);
    if (size != CODEPLUG_SIZE)
        FUZZ_CHECK(editor.notices == 0 && editor.messages == 1);
    std::array<std::uint8_t, 4> codes{};
    std::string failure;
    FUZZ_CHECK(ReadSlotCodes(raw, codes, failure) == (size == CODEPLUG_SIZE));

    if (size == 0)
        return 0;
    // Tiled by doubling copies: a per-byte loop would be traced by the fuzzer
    // and dominate each run.
    static std::vector<std::uint8_t> image(CODEPLUG_SIZE);
    std::size_t filled = std::min(size, CODEPLUG_SIZE);
    std::memcpy(image.data(), data, filled);
    while (filled < CODEPLUG_SIZE) {
        const std::size_t n = std::min(filled, CODEPLUG_SIZE - filled);
        std::memcpy(image.data() + filled, image.data(), n);
        filled += n;
    }
    FUZZ_CHECK(WriteWhole(full, image.data(), image.size()));

    FuzzEditor loader;
    loader.LoadCodeplug(full);
    FUZZ_CHECK(loader.notices == 1);
    FUZZ_CHECK(std::memcmp(g_Codeplug, image.data(), CODEPLUG_SIZE) == 0);
    int unknown = 0;
    FUZZ_CHECK(ReadSlotCodes(full, codes, failure));
    for (std::size_t i = 0; i < SLOT_ORDER.size(); ++i) {
        const int slot = SLOT_ORDER[i];
        FUZZ_CHECK(codes[i] == image[static_cast<std::size_t>(slot)]);
        const int row = FindFunctionIndex(image[static_cast<std::size_t>(slot)]);
        unknown += row < 0;
        FUZZ_CHECK(loader.Position(slot) == (row >= 0 ? row : ROW_DONT_CHANGE));
    }
    FUZZ_CHECK(loader.messages == unknown);
    (void)JsonString(std::string(reinterpret_cast<const char*>(data), size));

    // Apply the selector positions the input's first bytes name.
    FuzzEditor applier;
    for (std::size_t i = 0; i < SLOT_ORDER.size(); ++i)
        applier.positions[static_cast<std::size_t>(SLOT_ORDER[i] - SLOT_TOP_SHORT)] =
            data[i % size] % FUNCTION_COUNT;
    applier.ApplyButtonsToCodeplug(full);
    FUZZ_CHECK(applier.notices == 1);
    const std::string after = ReadWhole(full);
    FUZZ_CHECK(after.size() == CODEPLUG_SIZE);
    // Nothing but the slot bytes may change.
    FUZZ_CHECK(std::memcmp(after.data(), image.data(), SLOT_TOP_SHORT) == 0);
    FUZZ_CHECK(std::memcmp(after.data() + SLOT_BOTTOM_LONG + 1, image.data() + SLOT_BOTTOM_LONG + 1,
                           CODEPLUG_SIZE - SLOT_BOTTOM_LONG - 1) == 0);
    for (int slot : SLOT_ORDER) {
        const std::uint8_t code = FunctionCodeAt(applier.Position(slot));
        const std::uint8_t expected =
            code != CODE_DONT_CHANGE ? code : image[static_cast<std::size_t>(slot)];
        FUZZ_CHECK(static_cast<std::uint8_t>(after[static_cast<std::size_t>(slot)]) == expected);
    }
    return 0;
}
