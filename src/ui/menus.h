// Menus built from the resource tables, and the window menu that stands in
// for the window system's own.
#pragma once

#include "../../res/maindialog.h"

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// Command identifier carried by an item built here; 0 for anything else.
unsigned MenuCommand(const QAction* action);

// The platform's standard keys for an item; where the platform has none for
// Save As or Quit on a Unix desktop, the keys the big desktops there use.
QList<QKeySequence> MenuKeySequences(MenuKey key);

// Builds the menu resource `nId` (IDR_MENU_ENGLISH or IDR_MENU_ITALIAN);
// nullptr for an unknown identifier.
QMenuBar* LoadMenuResource(int nId, QWidget* parent);

// The window menu's standard items (restore, move, size, minimise, maximise,
// close) in the window system's language; the program appends its own.
QMenu* CreateSystemMenu(QWidget* parent, bool italianSystem);

// The item with `command` in a menu; nullptr when the menu has none.
QAction* FindMenuItem(const QMenu* menu, unsigned command);
// The same over every popup of a menu bar.
QAction* FindMenuItem(const QMenuBar* bar, unsigned command);

// Check marks as the window system keeps them: an item shows a tick only
// while checked, and choosing an item never changes its mark.
void CheckMenuItem(QAction* item, bool checked);
bool IsMenuItemChecked(const QAction* item);

// A new item carrying `command`.
QAction* AppendMenuItem(QMenu* menu, const QString& text, unsigned command);
