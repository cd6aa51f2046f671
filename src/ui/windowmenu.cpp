// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowmenu.h"

#include "maindialogtemplate.h"
#include "texts.h"
#include "windowplacement.h"

#include <QKeyEvent>

#include <utility>

namespace {

struct WindowMenuItem {
    TextId text;
    const char* name;
    unsigned nCommand; // 0: a separator
    bool enabled;      // the window can be neither resized nor maximised
};

const WindowMenuItem WINDOW_MENU_ITEMS[] = {
    {TextId::restore, "actionRestore", SC_RESTORE, false},
    {TextId::move, "actionMove", SC_MOVE, true},
    {TextId::size, "actionSize", SC_SIZE, false},
    {TextId::minimize, "actionMinimize", SC_MINIMIZE, true},
    {TextId::maximize, "actionMaximize", SC_MAXIMIZE, false},
    {TextId::close, "", 0, true},
    {TextId::close, "actionClose", SC_CLOSE, true},
    {TextId::onTop, "", 0, true},
    {TextId::onTop, "actionOnTop", IDM_ONTOP, true},
};

} // namespace

WindowMenu::WindowMenu(QWidget* parent, Language systemLanguage) : QMenu(parent) {
    setObjectName(QStringLiteral("windowMenu"));
    for (const WindowMenuItem& item : WINDOW_MENU_ITEMS) {
        if (item.nCommand == 0) {
            addSeparator();
            continue;
        }
        QAction* action = addAction(LanguageText(item.text, systemLanguage));
        action->setObjectName(QString::fromUtf8(item.name));
        action->setData(item.nCommand);
        action->setEnabled(item.enabled);
        if (item.nCommand == IDM_ONTOP)
            m_onTop = action;
        if (item.nCommand == SC_MOVE)
            m_move = action;
        const unsigned nID = item.nCommand;
        // The command arrives once the menu has closed.
        connect(
            action, &QAction::triggered, this, [this, nID] { emit commandChosen(nID); },
            Qt::QueuedConnection);
    }
    if (!WindowSystemPlacesWindows()) {
        // Said, not left to fail silently: the items stay in their places,
        // greyed, with the reason where the pointer rests on them.
        const std::pair<QAction*, TextId> unavailable[] = {{m_move, TextId::moveUnavailable},
                                                           {m_onTop, TextId::onTopUnavailable}};
        for (const auto& [action, reason] : unavailable) {
            action->setEnabled(false);
            action->setToolTip(LanguageText(reason, systemLanguage));
            action->setStatusTip(action->toolTip());
        }
        setToolTipsVisible(true);
    }
}

void WindowMenu::SetOnTop(bool onTop) {
    // Where the window cannot stay on top, a tick would claim it does.
    const bool ticked = onTop && m_onTop->isEnabled();
    m_onTop->setCheckable(ticked);
    m_onTop->setChecked(ticked);
}

bool WindowMenu::PopupForKey(QKeyEvent* event, const QWidget* focus) {
    if (event->key() != Qt::Key_Menu &&
        !(event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))
        return false;
    popup(focus->mapToGlobal(focus->rect().center()));
    event->accept();
    return true;
}
