// SPDX-License-Identifier: GPL-3.0-or-later
// Loading button settings files of any content, then saving the result and
// loading it back.
#include "catalogue.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in = ScratchDir() + "/in.dat";
    const std::string out = ScratchDir() + "/out.dat";
    FUZZ_CHECK(WriteWhole(in, data, size));

    // Row 7 in all four slots marks the starting state, so a refused load can be seen as one that
    // left the choices equal to this.
    const ButtonChoices before({7, 7, 7, 7});
    ButtonChoices choices = before;
    const Outcome outcome = LoadButtonSettings(in, choices);
    // A file is valid only at exactly BUTTON_SETTINGS_SIZE bytes, each of them a catalogue row or
    // SETTINGS_NO_SELECTION.
    bool valid = size == BUTTON_SETTINGS_SIZE;
    for (std::size_t i = 0; valid && i < size; ++i)
        valid = data[i] < FUNCTION_COUNT || data[i] == SETTINGS_NO_SELECTION;
    FUZZ_CHECK(outcome.Ok() == valid);
    if (!valid) {
        // A file that is not settings changes nothing.
        FUZZ_CHECK(outcome.failure == Failure::notValid && choices == before);
        return 0;
    }
    FUZZ_CHECK(outcome.notice == Notice::SettingsLoaded);
    for (Slot slot : SLOT_ORDER) {
        const std::size_t i = SlotIndex(slot);
        // Slot i reads byte SlotIndex(slot); a no-selection byte loads as ROW_UNASSIGNED.
        const int expected = data[i] < FUNCTION_COUNT ? data[i] : ROW_UNASSIGNED;
        FUZZ_CHECK(choices.Row(slot) == expected);
    }

    // Saving and loading back must give the same choices, so every row a load can produce must
    // also be writable by a save.
    FUZZ_CHECK(SaveButtonSettings(choices, out).Ok());
    const std::string saved = ReadWhole(out);
    FUZZ_CHECK(saved.size() == BUTTON_SETTINGS_SIZE);
    ButtonChoices again;
    FUZZ_CHECK(LoadButtonSettings(out, again).Ok());
    FUZZ_CHECK(again == choices);
    return 0;
}
