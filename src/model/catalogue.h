// SPDX-License-Identifier: GPL-3.0-or-later
// The radio functions a side button can carry: code byte and display names.
#pragma once

#include <cstddef>
#include <cstdint>

struct BUTTON_FUNCTION {
    std::uint32_t nCode;    // only the low 8 bits are ever used
    const char* pszItalian; // UTF-8
    const char* pszEnglish;
};

// The interface language. Settings store it as a number (0 English, anything
// else Italian); that number is converted where the settings are read.
enum class Language { English, Italian };

// "-- Don't Change! --": save and apply leave the slot's byte alone.
inline constexpr std::uint32_t CODE_DONT_CHANGE = 0xFF;

// Selectable rows; a selector's position P is always row P.
inline constexpr int FUNCTION_COUNT = 34;
inline constexpr int ROW_UNASSIGNED = 0;
inline constexpr int ROW_DONT_CHANGE = 33;

// The 34 rows followed by the end marker {0xFF, nullptr, nullptr}.
extern const BUTTON_FUNCTION g_ButtonFunctions[FUNCTION_COUNT + 1];

// Row whose code is `code`, or -1. The scan stops at the first 0xFF code, so
// neither 0xFF nor a gap in the codes finds a row.
int FindFunctionIndex(std::uint8_t code);

// Code byte of a row (0..33). 0xFF means "leave the slot unchanged".
std::uint8_t FunctionCodeAt(int row);

// Display name of a row in `language`.
const char* FunctionName(int row, Language language);
