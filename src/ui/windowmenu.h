// SPDX-License-Identifier: GPL-3.0-or-later
// The window menu ("windowMenu") that stands in for the window system's
// own: restore, move, size, minimise, maximise and close in the system's
// language, then our "On Top". Each item carries its command value. Where
// the window system cannot place windows (Wayland), Move and On Top are
// disabled, with the reason as their tooltip and status tip.
#pragma once

#include "catalogue.h"

#include <QMenu>

class WindowMenu : public QMenu {
    Q_OBJECT
public:
    WindowMenu(QWidget* parent, Language systemLanguage);

    // The tick shows while the window stays on top; only a ticked item is
    // checkable, so an unticked one shows no empty box.
    void SetOnTop(bool onTop);
    // The context-menu key (or Shift+F10) opens the menu by the focused
    // control `focus`; true when `event` was that key.
    bool PopupForKey(QKeyEvent* event, const QWidget* focus);

signals:
    // An item was chosen; sent once the menu has closed.
    void commandChosen(unsigned nID);

private:
    QAction* m_onTop = nullptr;
    QAction* m_move = nullptr;
};
