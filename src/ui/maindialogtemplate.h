// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's resources: identifiers and the dialog template IDD_MAIN,
// a table the button panel reads with a small loop. The menus' texts are in
// src/ui/texts.cpp, the slots' names and labels in src/model/slots.h.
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

// Window-menu commands, which OnSysCommand tells apart by value: our two
// and the window system's own. Only our own QAction::data() carries them.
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
    ControlKind kind;
    int x, y, cx, cy; // dialog units; a selector's cy is its open list
};

inline constexpr DLG_CONTROL IDD_MAIN_CONTROLS[] = {
    {IDC_TOP_SHORT, ControlKind::selector, 132, 30, 162, 114},
    {IDC_BOTTOM_SHORT, ControlKind::selector, 132, 48, 162, 114},
    {IDC_TOP_LONG, ControlKind::selector, 132, 66, 162, 114},
    {IDC_BOTTOM_LONG, ControlKind::selector, 132, 84, 162, 114},
    {IDC_LABEL_TOP_SHORT, ControlKind::label, 6, 30, 120, 12},
    {IDC_LABEL_BOTTOM_SHORT, ControlKind::label, 6, 48, 120, 12},
    {IDC_LABEL_TOP_LONG, ControlKind::label, 6, 66, 120, 12},
    {IDC_LABEL_BOTTOM_LONG, ControlKind::label, 6, 84, 120, 12},
    {IDC_LABEL_CODEPLUG, ControlKind::label, 6, 6, 120, 12},
    {IDC_CODEPLUG_NAME, ControlKind::nameField, 132, 6, 162, 12},
};

// The selectors and their labels, in the slots' screen order.
inline constexpr int IDC_SELECTORS[] = {IDC_TOP_SHORT, IDC_BOTTOM_SHORT, IDC_TOP_LONG,
                                        IDC_BOTTOM_LONG};
inline constexpr int IDC_SLOT_LABELS[] = {IDC_LABEL_TOP_SHORT, IDC_LABEL_BOTTOM_SHORT,
                                          IDC_LABEL_TOP_LONG, IDC_LABEL_BOTTOM_LONG};

struct DLG_TEMPLATE {
    int nId;
    const char* pszCaption;
    const char* pszFont;
    int nPointSize;
    int cx, cy; // client area, dialog units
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
    IDD_MAIN_CONTROLS,
    sizeof IDD_MAIN_CONTROLS / sizeof IDD_MAIN_CONTROLS[0],
};
