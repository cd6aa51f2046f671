#include "menus.h"

#include "maindialog.h"

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

const char* const COMMAND_PROPERTY = "quorvelCommand";

// The window system's own window-menu texts; 0 marks the separator.
struct SYSTEM_MENU_ITEM {
    const char* pszEnglish;
    const char* pszItalian;
    unsigned nCommand;
    bool bEnabled; // the window can be neither resized nor maximised
};

const SYSTEM_MENU_ITEM SYSTEM_MENU_ITEMS[] = {
    {"&Restore", "&Ripristina", SC_RESTORE, false},
    {"&Move", "&Sposta", SC_MOVE, true},
    {"&Size", "Ridi&mensiona", SC_SIZE, false},
    {"Mi&nimize", "Riduci a &icona", SC_MINIMIZE, true},
    {"Ma&ximize", "I&ngrandisci", SC_MAXIMIZE, false},
    {"", "", 0, true},
    {"&Close", "&Chiudi", SC_CLOSE, true},
};

} // namespace

QList<QKeySequence> MenuKeySequences(MenuKey key) {
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    // What desktops without a key theme of their own (a bare X11 session)
    // lack; the keys the big Unix desktops use.
    QKeySequence unixFallback;
    switch (key) {
    case MenuKey::open:
        standard = QKeySequence::Open;
        break;
    case MenuKey::save:
        standard = QKeySequence::Save;
        break;
    case MenuKey::saveAs:
        standard = QKeySequence::SaveAs;
        unixFallback = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        break;
    case MenuKey::quit:
        standard = QKeySequence::Quit;
        unixFallback = QKeySequence(Qt::CTRL | Qt::Key_Q);
        break;
    case MenuKey::none:
        return {};
    }
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (keys.isEmpty() && !unixFallback.isEmpty())
        keys.append(unixFallback);
#endif
    return keys;
}

unsigned MenuCommand(const QAction* action) {
    return action ? action->property(COMMAND_PROPERTY).toUInt() : 0;
}

QAction* AppendMenuItem(QMenu* menu, const QString& text, unsigned command) {
    QAction* action = menu->addAction(text);
    action->setProperty(COMMAND_PROPERTY, command);
    return action;
}

QMenuBar* LoadMenuResource(int nId, QWidget* parent) {
    for (const MENU_RESOURCE& resource : MENU_RESOURCES) {
        if (resource.nId != nId)
            continue;
        auto* bar = new QMenuBar(parent);
        QMenu* popup = nullptr;
        for (std::size_t i = 0; i < resource.nEntries; ++i) {
            const MENU_ENTRY& entry = resource.pEntries[i];
            switch (entry.kind) {
            case MenuEntryKind::popup:
                popup = bar->addMenu(QString::fromUtf8(entry.pszText));
                break;
            case MenuEntryKind::separator:
                popup->addSeparator();
                break;
            case MenuEntryKind::item:
                AppendMenuItem(popup, QString::fromUtf8(entry.pszText),
                               static_cast<unsigned>(entry.nCommand))
                    ->setShortcuts(MenuKeySequences(entry.key));
                break;
            }
        }
        return bar;
    }
    return nullptr;
}

QMenu* CreateSystemMenu(QWidget* parent, bool italianSystem) {
    auto* menu = new QMenu(parent);
    for (const SYSTEM_MENU_ITEM& item : SYSTEM_MENU_ITEMS) {
        if (item.nCommand == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = AppendMenuItem(
            menu, QString::fromUtf8(italianSystem ? item.pszItalian : item.pszEnglish),
            item.nCommand);
        action->setEnabled(item.bEnabled);
    }
    return menu;
}

QAction* FindMenuItem(const QMenu* menu, unsigned command) {
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (MenuCommand(action) == command)
            return action;
    }
    return nullptr;
}

QAction* FindMenuItem(const QMenuBar* bar, unsigned command) {
    if (!bar)
        return nullptr;
    for (QAction* popup : bar->actions()) {
        if (QAction* item = FindMenuItem(popup->menu(), command))
            return item;
    }
    return nullptr;
}

void CheckMenuItem(QAction* item, bool checked) {
    // Only a checked item is checkable, so an unchecked one shows no empty box.
    item->setCheckable(checked);
    item->setChecked(checked);
}

bool IsMenuItemChecked(const QAction* item) {
    return item->isCheckable() && item->isChecked();
}
