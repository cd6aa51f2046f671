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

// Menus and their commands.
inline constexpr int IDR_MENU_ENGLISH = 131;
inline constexpr int IDR_MENU_ITALIAN = 132;
inline constexpr int ID_APP_INFO = 32771;
inline constexpr int ID_SAVE_CODEPLUG_AS = 32774;
inline constexpr int ID_LANGUAGE_ENGLISH = 32775;
inline constexpr int ID_LANGUAGE_ITALIAN = 32776;
inline constexpr int ID_LOAD_BUTTONS = 32777;
inline constexpr int ID_SAVE_BUTTONS_AS = 32778;
inline constexpr int ID_EXIT = 32779;
inline constexpr int ID_APPLY_BUTTONS = 32781;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;

// Window-menu commands: our two items and the window system's own.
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
    const char* pszName;
    ControlKind kind;
    const char* pszText; // UTF-8
    int x, y, cx, cy;    // dialog units; a selector's cy is its open list
};

inline constexpr DLG_CONTROL IDD_MAIN_CONTROLS[] = {
    {IDC_TOP_SHORT, "IDC_TOP_SHORT", ControlKind::selector, "", 132, 30, 162, 114},
    {IDC_BOTTOM_SHORT, "IDC_BOTTOM_SHORT", ControlKind::selector, "", 132, 48, 162, 114},
    {IDC_TOP_LONG, "IDC_TOP_LONG", ControlKind::selector, "", 132, 66, 162, 114},
    {IDC_BOTTOM_LONG, "IDC_BOTTOM_LONG", ControlKind::selector, "", 132, 84, 162, 114},
    {IDC_LABEL_TOP_SHORT, "IDC_LABEL_TOP_SHORT", ControlKind::label, " Top Button (short press)", 6,
     30, 120, 12},
    {IDC_LABEL_BOTTOM_SHORT, "IDC_LABEL_BOTTOM_SHORT", ControlKind::label,
     " Bottom Button (short press)", 6, 48, 120, 12},
    {IDC_LABEL_TOP_LONG, "IDC_LABEL_TOP_LONG", ControlKind::label, " Top Button (long press)", 6,
     66, 120, 12},
    {IDC_LABEL_BOTTOM_LONG, "IDC_LABEL_BOTTOM_LONG", ControlKind::label,
     " Bottom Button (long press)", 6, 84, 120, 12},
    {IDC_LABEL_CODEPLUG, "IDC_LABEL_CODEPLUG", ControlKind::label, " Codeplug", 6, 6, 120, 12},
    {IDC_CODEPLUG_NAME, "IDC_CODEPLUG_NAME", ControlKind::nameField, "", 132, 6, 162, 12},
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
struct MENU_ENTRY {
    MenuEntryKind kind;
    const char* pszText; // UTF-8
    int nCommand;        // 0 for popups and separators
    MenuKey key = MenuKey::none;
};

inline constexpr MENU_ENTRY IDR_MENU_ENGLISH_ENTRIES[] = {
    {MenuEntryKind::popup, "&File", 0},
    {MenuEntryKind::item, "Load Codeplug...", ID_FILE_OPEN, MenuKey::open},
    {MenuEntryKind::item, "Save Codeplug", ID_FILE_SAVE, MenuKey::save},
    {MenuEntryKind::item, "Save Codeplug as...", ID_SAVE_CODEPLUG_AS, MenuKey::saveAs},
    {MenuEntryKind::separator, "", 0},
    {MenuEntryKind::item, "Apply Buttons Settings to Codeplug...", ID_APPLY_BUTTONS},
    {MenuEntryKind::separator, "", 0},
    {MenuEntryKind::item, "Load Buttons Settings...", ID_LOAD_BUTTONS},
    {MenuEntryKind::item, "Save Buttons Settings as...", ID_SAVE_BUTTONS_AS},
    {MenuEntryKind::separator, "", 0},
    {MenuEntryKind::item, "Exit", ID_EXIT, MenuKey::quit},
    {MenuEntryKind::popup, "&Language", 0},
    {MenuEntryKind::item, "English", ID_LANGUAGE_ENGLISH},
    {MenuEntryKind::item, "Italian", ID_LANGUAGE_ITALIAN},
    {MenuEntryKind::popup, "&?", 0},
    {MenuEntryKind::item, "Info...", ID_APP_INFO},
};

inline constexpr MENU_ENTRY IDR_MENU_ITALIAN_ENTRIES[] = {
    {MenuEntryKind::popup, "&File", 0},
    {MenuEntryKind::item, "Carica Codeplug...", ID_FILE_OPEN, MenuKey::open},
    {MenuEntryKind::item, "Salva Codeplug", ID_FILE_SAVE, MenuKey::save},
    {MenuEntryKind::item, "Salva Codeplug con Nome...", ID_SAVE_CODEPLUG_AS, MenuKey::saveAs},
    {MenuEntryKind::separator, "", 0},
    {MenuEntryKind::item, "Applica Impostazioni Pulsanti a Codeplug...", ID_APPLY_BUTTONS},
    {MenuEntryKind::separator, "", 0},
    {MenuEntryKind::item, "Carica Impostazioni Pulsanti...", ID_LOAD_BUTTONS},
    {MenuEntryKind::item, "Salva Impostazioni Pulsanti con Nome...", ID_SAVE_BUTTONS_AS},
    {MenuEntryKind::separator, "", 0},
    {MenuEntryKind::item, "Esci", ID_EXIT, MenuKey::quit},
    {MenuEntryKind::popup, "&Lingua", 0},
    {MenuEntryKind::item, "Inglese", ID_LANGUAGE_ENGLISH},
    {MenuEntryKind::item, "Italiano", ID_LANGUAGE_ITALIAN},
    {MenuEntryKind::popup, "&?", 0},
    {MenuEntryKind::item, "Info...", ID_APP_INFO},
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
