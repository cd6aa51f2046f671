// SPDX-License-Identifier: GPL-3.0-or-later
// The four side-button slots: their positions, their byte offsets in a
// codeplug, and every name they go by, in one table.
#pragma once

#include <array>
#include <cstddef>

// A slot by its position: the selectors' order on screen, top to bottom,
// which every pass over the slots follows and a button settings file stores.
// Not the order of the offsets.
enum class Slot { TopShort, BottomShort, TopLong, BottomLong };

inline constexpr std::size_t SLOT_COUNT = 4;

// A byte offset in a codeplug image. A type of its own, so that an offset
// cannot be passed where a slot's position belongs, nor the other way round.
struct CodeplugOffset {
    std::size_t value;
    constexpr explicit CodeplugOffset(std::size_t offset) : value(offset) {}
    friend constexpr bool operator==(CodeplugOffset, CodeplugOffset) = default;
};

// Offsets of the button codes in a codeplug.
inline constexpr CodeplugOffset SLOT_TOP_SHORT{8999};
inline constexpr CodeplugOffset SLOT_TOP_LONG{9000};
inline constexpr CodeplugOffset SLOT_BOTTOM_SHORT{9001};
inline constexpr CodeplugOffset SLOT_BOTTOM_LONG{9002};

// The four offsets are contiguous, so they are read and written as one block
// from here.
inline constexpr CodeplugOffset FIRST_SLOT = SLOT_TOP_SHORT;

struct SlotFacts {
    Slot slot;
    CodeplugOffset offset;
    const char* labelEnglish; // the editor's label, UTF-8, with its leading blank
    const char* labelItalian;
    const char* selectorName; // object names of the editor's selector and label
    const char* labelName;
    const char* cliName;   // as quorvel-cli writes it
    const char* cliOption; // quorvel-cli's option that sets it
};

inline constexpr std::array<SlotFacts, SLOT_COUNT> SLOT_FACTS = {{
    {Slot::TopShort, SLOT_TOP_SHORT, " Top Button (short press)",
     " Pulsante Alto (pressione breve)", "topShort", "labelTopShort", "top short", "--top-short"},
    {Slot::BottomShort, SLOT_BOTTOM_SHORT, " Bottom Button (short press)",
     " Pulsante Basso (pressione breve)", "bottomShort", "labelBottomShort", "bottom short",
     "--bottom-short"},
    {Slot::TopLong, SLOT_TOP_LONG, " Top Button (long press)", " Pulsante Alto (pressione lunga)",
     "topLong", "labelTopLong", "top long", "--top-long"},
    {Slot::BottomLong, SLOT_BOTTOM_LONG, " Bottom Button (long press)",
     " Pulsante Basso (pressione lunga)", "bottomLong", "labelBottomLong", "bottom long",
     "--bottom-long"},
}};

// A position's index into arrays kept in screen order.
constexpr std::size_t SlotIndex(Slot slot) {
    return static_cast<std::size_t>(slot);
}

constexpr const SlotFacts& FactsOf(Slot slot) {
    return SLOT_FACTS[SlotIndex(slot)];
}

inline constexpr std::array<Slot, SLOT_COUNT> SLOT_ORDER = {Slot::TopShort, Slot::BottomShort,
                                                            Slot::TopLong, Slot::BottomLong};

static_assert([] {
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (SlotIndex(SLOT_FACTS[i].slot) != i || SlotIndex(SLOT_ORDER[i]) != i)
            return false;
        if (SLOT_FACTS[i].offset.value < FIRST_SLOT.value ||
            SLOT_FACTS[i].offset.value >= FIRST_SLOT.value + SLOT_COUNT)
            return false;
    }
    return true;
}());
