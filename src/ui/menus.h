// Menus built from the resource tables, and the window menu that stands in
// for the window system's own. Every item is named (objectName), so that
// the dialog connects each to its handler and tests find it.
#pragma once

#include "../../res/maindialog.h"

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The platform's standard keys for an item; where the platform has none for
// Save As or Quit on a Unix desktop, the keys the big desktops there use.
QList<QKeySequence> MenuKeySequences(MenuKey key);

// Builds the menu resource `nId` (IDR_MENU_ENGLISH or IDR_MENU_ITALIAN),
// named "menuBar"; nullptr for an unknown identifier.
QMenuBar* LoadMenuResource(int nId, QWidget* parent);

// The window menu ("windowMenu"): its standard items (restore, move, size,
// minimise, maximise, close) in the window system's language, each carrying
// its command value as data(); the program appends its own.
QMenu* CreateSystemMenu(QWidget* parent, bool italianSystem);

// The window-menu command an item carries; 0 for anything else.
unsigned SysCommandOf(const QAction* item);
// A new window-menu item carrying `command`.
QAction* AppendSysCommand(QMenu* menu, const QString& text, const char* name, unsigned command);

// The item named `name` in a menu, or in any popup of a menu bar; nullptr
// when there is none.
QAction* FindMenuItem(const QMenu* menu, const char* name);
QAction* FindMenuItem(const QMenuBar* bar, const char* name);

// Check marks as the window system keeps them: an item shows a tick only
// while checked, and choosing an item never changes its mark.
void CheckMenuItem(QAction* item, bool checked);
bool IsMenuItemChecked(const QAction* item);
// Undoes the mark Qt flips when a checkable item is chosen.
void KeepMarkWhenChosen(QAction* item, bool checkedNow);
