// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue.h"

// Rows are in selector order, but their codes have gaps: 0x0E is followed by 0x15, so row 15 holds
// code 0x15. Both the last selectable row (33) and the end marker carry code 0xFF.
const BUTTON_FUNCTION g_ButtonFunctions[FUNCTION_COUNT + 1] = {
    {0x00, "Non Assegnato", "Unassigned"},
    {0x01, "Tutti Toni On/Off", "All Alert Tone On/Off"},
    {0x02, "Emergenza On", "Emergency On"},
    {0x03, "Emergenza Off", "Emergency Off"},
    {0x04, "Potenza Alta/Bassa", "Tx Power High/Low"},
    {0x05, "Monitor", "Monitor"},
    {0x06, "Cancella Disturbo", "Nuisense Delete"},
    {0x07, "One touch access 1", "One touch access 1"},
    {0x08, "One touch access 2", "One touch access 2"},
    {0x09, "One touch access 3", "One touch access 3"},
    {0x0A, "One touch access 4", "One touch access 4"},
    {0x0B, "One touch access 5", "One touch access 5"},
    {0x0C, "One touch access 6", "One touch access 6"},
    {0x0D, "Ripetitore/Diretta", "Repeater/Talkaround"},
    {0x0E, "Scan On/Off", "Scan On/Off"},
    {0x15, "Squelch Alto/Normale", "Squelch Tight/Normal"},
    {0x16, "Privacy On/Off", "Privacy On/Off"},
    {0x17, "Vox On/Off", "Vox On/Off"},
    {0x18, "Scegli Zona", "Zone Select"},
    {0x19, "Esci Zona", "Zone Toggle"},
    {0x1A, "Indicatore Batteria", "Battery Indicator"},
    {0x1E, "Selezione Manuale Chiamata Privata", "Manual Dial for Private Call"},
    {0x1F, "Lavoro solitario On/Off", "Lone Work On/Off"},
    {0x26, "Tono 1750 Hz", "1750 Hz tone"},
    {0x50, "Illuminazione display On/Off", "Backlight On/Off"},
    {0x51, "Set Talkgroup", "Set Talkgroup"},
    {0x52, "Narratore Morse", "Morse narrator"},
    {0x53, "Ripetizione Morse", "Morse repeat"},
    {0x54, "Promiscuous On/Off", "Promiscuous On/Off"},
    {0x55, "Chiamata Privata LH", "Private Call LH"},
    {0x56, "Zone +", "Zone +"},
    {0x57, "Zone -", "Zone -"},
    {0x58, "Open Last Heard", "Open Last Heard"},
    {0xFF, "-- Non Cambiare! --", "-- Don't Change! --"},
    {0xFF, nullptr, nullptr},
};

int FindFunctionIndex(std::uint8_t code) {
    // The loop has no bound of its own. It relies on row 33's 0xFF to stop it, so at most 34 rows
    // are read.
    for (int row = 0;; ++row) {
        const std::uint32_t rowCode = g_ButtonFunctions[row].nCode & 0xFF;
        // The 0xFF test comes before the match, so code 0xFF gives -1 rather than row 33. A code
        // in a gap, such as 0x10, also runs on to row 33 and gives -1.
        if (rowCode == CODE_DONT_CHANGE)
            return -1;
        if (rowCode == code)
            return row;
    }
}

// There is no range check: row must index the table. Row 34, the end marker, also yields 0xFF.
std::uint8_t FunctionCodeAt(int row) {
    return static_cast<std::uint8_t>(g_ButtonFunctions[row].nCode & 0xFF);
}

// Row 34, the end marker, returns nullptr in either language.
const char* FunctionName(int row, Language language) {
    const BUTTON_FUNCTION& f = g_ButtonFunctions[row];
    return language == Language::English ? f.pszEnglish : f.pszItalian;
}
