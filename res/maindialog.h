// The main window's resources: identifiers, the dialog template IDD_MAIN and
// the two menus, kept as tables that the dialog reads with small loops.
#pragma once

#include <cstddef>

// Dialog and controls.
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDC_CODEPLUG_NAME = 1004;
inline constexpr int IDC_TOP_SHORT = 1015;
inline constexpr int IDC_LABEL_CODEPLUG = 1018;
inline constexpr int IDC_LABEL_TOP_SHORT = 1019;
inline constexpr int IDC_LABEL_BOTTOM_SHORT = 1020;
inline constexpr int IDC_LABEL_TOP_LONG = 1021;
inline constexpr int IDC_LABEL_BOTTOM_LONG = 1022;
inline constexpr int IDC_BOTTOM_SHORT = 1023;
inline constexpr int IDC_TOP_LONG = 1024;
inline constexpr int IDC_BOTTOM_LONG = 1025;

// The two menus.
inline constexpr int IDR_MENU_ENGLISH = 131;
inline constexpr int IDR_MENU_ITALIAN = 132;

// Window-menu commands, which OnSysCommand tells apart by value: our two
// and the window system's own.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
inline constexpr unsigned IDM_ONTOP = 0x0020;
inline constexpr unsigned SC_SIZE = 0xF000;
inline constexpr unsigned SC_MOVE = 0xF010;
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_MAXIMIZE = 0xF030;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr unsigned SC_RESTORE = 0xF120;

enum class ControlKind {
    selector,  // drop-down list, not editable, not sorted
    label,     // left-aligned, vertically centred, thin sunken edge
    nameField, // centred both ways, sunken client edge
};

struct DLG_CONTROL {
    int nId;
    const char* pszName; // the widget's objectName
    ControlKind kind;
    const char* pszText; // UTF-8
    int x, y, cx, cy;    // dialog units; a selector's cy is its open list
};

inline constexpr DLG_CONTROL IDD_MAIN_CONTROLS[] = {
    {IDC_TOP_SHORT, "topShort", ControlKind::selector, "", 132, 30, 162, 114},
    {IDC_BOTTOM_SHORT, "bottomShort", ControlKind::selector, "", 132, 48, 162, 114},
    {IDC_TOP_LONG, "topLong", ControlKind::selector, "", 132, 66, 162, 114},
    {IDC_BOTTOM_LONG, "bottomLong", ControlKind::selector, "", 132, 84, 162, 114},
    {IDC_LABEL_TOP_SHORT, "labelTopShort", ControlKind::label, " Top Button (short press)", 6, 30,
     120, 12},
    {IDC_LABEL_BOTTOM_SHORT, "labelBottomShort", ControlKind::label, " Bottom Button (short press)",
     6, 48, 120, 12},
    {IDC_LABEL_TOP_LONG, "labelTopLong", ControlKind::label, " Top Button (long press)", 6, 66, 120,
     12},
    {IDC_LABEL_BOTTOM_LONG, "labelBottomLong", ControlKind::label, " Bottom Button (long press)", 6,
     84, 120, 12},
    {IDC_LABEL_CODEPLUG, "labelCodeplug", ControlKind::label, " Codeplug", 6, 6, 120, 12},
    {IDC_CODEPLUG_NAME, "codeplugName", ControlKind::nameField, "", 132, 6, 162, 12},
};

struct DLG_TEMPLATE {
    int nId;
    const char* pszCaption;
    const char* pszFont;
    int nPointSize;
    int cx, cy; // client area, dialog units
    int nMenu;
    const DLG_CONTROL* pControls;
    std::size_t nControls;
};

inline constexpr DLG_TEMPLATE IDD_MAIN_TEMPLATE = {
    IDD_MAIN,
    "Olmivar Kelvara - by Dornaq",
    "MS Sans Serif",
    10,
    299,
    102,
    IDR_MENU_ENGLISH,
    IDD_MAIN_CONTROLS,
    sizeof IDD_MAIN_CONTROLS / sizeof IDD_MAIN_CONTROLS[0],
};

enum class MenuEntryKind { popup, item, separator };

// The platform's standard key an item answers to.
enum class MenuKey { none, open, save, saveAs, quit };

// A popup entry opens a new popup; the items and separators after it belong
// to it. Only the popups carry mnemonics: Alt+letter belongs to the menu bar.
// The object name is the same in both menus, so the dialog finds an item
// and connects it to its handler whatever the language.
struct MENU_ENTRY {
    MenuEntryKind kind;
    const char* pszText; // UTF-8
    const char* pszName; // objectName; empty for separators
    MenuKey key = MenuKey::none;
};

inline constexpr MENU_ENTRY IDR_MENU_ENGLISH_ENTRIES[] = {
    {MenuEntryKind::popup, "&File", "menuFile"},
    {MenuEntryKind::item, "Load Codeplug...", "actionLoadCodeplug", MenuKey::open},
    {MenuEntryKind::item, "Save Codeplug", "actionSaveCodeplug", MenuKey::save},
    {MenuEntryKind::item, "Save Codeplug as...", "actionSaveCodeplugAs", MenuKey::saveAs},
    {MenuEntryKind::separator, "", ""},
    {MenuEntryKind::item, "Apply Buttons Settings to Codeplug...", "actionApplyButtons"},
    {MenuEntryKind::separator, "", ""},
    {MenuEntryKind::item, "Load Buttons Settings...", "actionLoadButtons"},
    {MenuEntryKind::item, "Save Buttons Settings as...", "actionSaveButtonsAs"},
    {MenuEntryKind::separator, "", ""},
    {MenuEntryKind::item, "Exit", "actionExit", MenuKey::quit},
    {MenuEntryKind::popup, "&Language", "menuLanguage"},
    {MenuEntryKind::item, "English", "actionEnglish"},
    {MenuEntryKind::item, "Italian", "actionItalian"},
    {MenuEntryKind::popup, "&?", "menuHelp"},
    {MenuEntryKind::item, "Info...", "actionAbout"},
};

inline constexpr MENU_ENTRY IDR_MENU_ITALIAN_ENTRIES[] = {
    {MenuEntryKind::popup, "&File", "menuFile"},
    {MenuEntryKind::item, "Carica Codeplug...", "actionLoadCodeplug", MenuKey::open},
    {MenuEntryKind::item, "Salva Codeplug", "actionSaveCodeplug", MenuKey::save},
    {MenuEntryKind::item, "Salva Codeplug con Nome...", "actionSaveCodeplugAs", MenuKey::saveAs},
    {MenuEntryKind::separator, "", ""},
    {MenuEntryKind::item, "Applica Impostazioni Pulsanti a Codeplug...", "actionApplyButtons"},
    {MenuEntryKind::separator, "", ""},
    {MenuEntryKind::item, "Carica Impostazioni Pulsanti...", "actionLoadButtons"},
    {MenuEntryKind::item, "Salva Impostazioni Pulsanti con Nome...", "actionSaveButtonsAs"},
    {MenuEntryKind::separator, "", ""},
    {MenuEntryKind::item, "Esci", "actionExit", MenuKey::quit},
    {MenuEntryKind::popup, "&Lingua", "menuLanguage"},
    {MenuEntryKind::item, "Inglese", "actionEnglish"},
    {MenuEntryKind::item, "Italiano", "actionItalian"},
    {MenuEntryKind::popup, "&?", "menuHelp"},
    {MenuEntryKind::item, "Info...", "actionAbout"},
};

struct MENU_RESOURCE {
    int nId;
    const MENU_ENTRY* pEntries;
    std::size_t nEntries;
};

inline constexpr MENU_RESOURCE MENU_RESOURCES[] = {
    {IDR_MENU_ENGLISH, IDR_MENU_ENGLISH_ENTRIES,
     sizeof IDR_MENU_ENGLISH_ENTRIES / sizeof IDR_MENU_ENGLISH_ENTRIES[0]},
    {IDR_MENU_ITALIAN, IDR_MENU_ITALIAN_ENTRIES,
     sizeof IDR_MENU_ITALIAN_ENTRIES / sizeof IDR_MENU_ITALIAN_ENTRIES[0]},
};
