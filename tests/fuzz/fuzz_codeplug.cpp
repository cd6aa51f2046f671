// SPDX-License-Identifier: GPL-3.0-or-later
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
    CCodeplugDocument document;
    Outcome outcome = document.LoadCodeplug(raw);
    FUZZ_CHECK(outcome.Ok() == (size == CODEPLUG_SIZE));
    if (!outcome.Ok())
        FUZZ_CHECK(outcome.failure == Failure::notValid && outcome.length == size &&
                   document.Path().empty());
    SlotCodes codes{};
    FUZZ_CHECK(ReadSlotCodes(raw, codes).Ok() == (size == CODEPLUG_SIZE));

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

    CCodeplugDocument loader;
    outcome = loader.LoadCodeplug(full);
    FUZZ_CHECK(outcome.Ok() && outcome.notice == Notice::CodeplugLoaded);
    FUZZ_CHECK(std::memcmp(loader.Codeplug().Data(), image.data(), CODEPLUG_SIZE) == 0);
    FUZZ_CHECK(!loader.IsModified());
    const Outcome read = ReadSlotCodes(full, codes);
    FUZZ_CHECK(read.Ok());
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        const std::size_t offset = SLOT_FACTS[i].offset.value;
        FUZZ_CHECK(codes[i] == image[offset]);
        const int row = FindFunctionIndex(image[offset]);
        FUZZ_CHECK(outcome.unknownSlots[i] == (row < 0) && read.unknownSlots[i] == (row < 0));
        FUZZ_CHECK(loader.Choices().Row(SLOT_FACTS[i].slot) == (row >= 0 ? row : ROW_DONT_CHANGE));
    }
    (void)JsonString(std::string(reinterpret_cast<const char*>(data), size));

    // Apply the rows the input's first bytes name.
    ButtonChoices choices;
    for (Slot slot : SLOT_ORDER)
        choices.SetRow(slot, data[SlotIndex(slot) % size] % FUNCTION_COUNT);
    // Without the codeplug prefix nothing is patched unless asked for.
    outcome = ApplyButtonsToCodeplug(choices, full);
    if (!LooksLikeCodeplug(image.data(), image.size())) {
        FUZZ_CHECK(outcome.failure == Failure::notValid && !outcome.looksLikeCodeplug);
        FUZZ_CHECK(ReadWhole(full) ==
                   std::string(reinterpret_cast<const char*>(image.data()), image.size()));
        outcome = ApplyButtonsToCodeplug(choices, full, nullptr, Patch::anyFile);
    }
    FUZZ_CHECK(outcome.Ok());
    const std::string after = ReadWhole(full);
    FUZZ_CHECK(after.size() == CODEPLUG_SIZE);
    // Nothing but the slot bytes may change.
    FUZZ_CHECK(std::memcmp(after.data(), image.data(), SLOT_TOP_SHORT.value) == 0);
    constexpr std::size_t pastSlots = SLOT_BOTTOM_LONG.value + 1;
    FUZZ_CHECK(std::memcmp(after.data() + pastSlots, image.data() + pastSlots,
                           CODEPLUG_SIZE - pastSlots) == 0);
    bool changed = false;
    for (const SlotFacts& facts : SLOT_FACTS) {
        const std::uint8_t code = FunctionCodeAt(choices.Row(facts.slot));
        const std::uint8_t old = image[facts.offset.value];
        const std::uint8_t expected = code != CODE_DONT_CHANGE ? code : old;
        changed = changed || expected != old;
        FUZZ_CHECK(static_cast<std::uint8_t>(after[facts.offset.value]) == expected);
    }
    FUZZ_CHECK(outcome.changed == changed);
    return 0;
}
