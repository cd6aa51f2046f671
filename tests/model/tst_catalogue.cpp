// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue.h"

#include "check.h"

#include <string>

namespace {

struct FindFunctionIndexRow {
    const char* tag;
    int code;
    int row;
};
const FindFunctionIndexRow FIND_FUNCTION_INDEX_DATA[] = {
    {"unassigned", 0x00, 0},
    {"1750 Hz tone", 0x26, 23},
    {"open last heard", 0x58, 32},
    {"first after a gap", 0x15, 15},
    // 0xFF is row 33's code, yet the scan stops before matching it.
    {"don't change", 0xFF, -1},
    {"gap 0x0F", 0x0F, -1},
    {"gap 0x20", 0x20, -1},
    {"gap 0x4F", 0x4F, -1},
    {"gap 0x59", 0x59, -1},
    {"gap 0xFE", 0xFE, -1},
};

struct FunctionCodeAtRow {
    const char* tag;
    int row;
    int code;
};
const FunctionCodeAtRow FUNCTION_CODE_AT_DATA[] = {
    {"row 0", 0, 0x00},
    {"row 15", 15, 0x15},
    {"row 24", 24, 0x50},
    {"row 33", 33, 0xFF},
};

} // namespace

TEST_CASE(findFunctionIndex) {
    check::ForEachRow(FIND_FUNCTION_INDEX_DATA, [](const FindFunctionIndexRow& data) {
        COMPARE(FindFunctionIndex(static_cast<std::uint8_t>(data.code)), data.row);
    });
}

TEST_CASE(functionCodeAt) {
    check::ForEachRow(FUNCTION_CODE_AT_DATA, [](const FunctionCodeAtRow& data) {
        COMPARE(int(FunctionCodeAt(data.row)), data.code);
    });
}

// Every radio function survives code -> row -> code, and the codes
// ascend, each once.
TEST_CASE(radioFunctionsRoundTrip) {
    int previous = -1;
    for (int row = 0; row <= 32; ++row) {
        const int code = FunctionCodeAt(row);
        VERIFY2(code > previous, "row " + std::to_string(row));
        COMPARE(FindFunctionIndex(static_cast<std::uint8_t>(code)), row);
        previous = code;
    }
}

// The selector fill stops at the first row without an English name; the
// code lookup at the first 0xFF code. Both ends must hold.
TEST_CASE(bothEndTestsAgree) {
    int filled = 0;
    while (g_ButtonFunctions[filled].pszEnglish != nullptr)
        ++filled;
    COMPARE(filled, FUNCTION_COUNT);
    VERIFY(g_ButtonFunctions[FUNCTION_COUNT].pszItalian == nullptr);
    COMPARE(g_ButtonFunctions[FUNCTION_COUNT].nCode, CODE_DONT_CHANGE);

    int firstDontChange = 0;
    while (g_ButtonFunctions[firstDontChange].nCode != CODE_DONT_CHANGE)
        ++firstDontChange;
    COMPARE(firstDontChange, ROW_DONT_CHANGE);
}

TEST_CASE(names) {
    COMPARE(std::string(FunctionName(0, Language::Italian)), std::string("Non Assegnato"));
    COMPARE(std::string(FunctionName(33, Language::Italian)), std::string("-- Non Cambiare! --"));
    COMPARE(std::string(FunctionName(33, Language::English)), std::string("-- Don't Change! --"));
    COMPARE(std::string(FunctionName(6, Language::English)), std::string("Nuisense Delete"));
    COMPARE(std::string(FunctionName(21, Language::Italian)),
            std::string("Selezione Manuale Chiamata Privata"));
}

QUORVEL_TEST_MAIN()
