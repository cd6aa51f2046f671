/*
 * Builds a menu bar from a resource table and a replacement window menu from SYSTEM_MENU_ITEMS,
 * and provides the helpers the dialog uses to find items by objectName and to keep their check
 * marks. Window-menu items carry their command value in QAction::data(), and SysCommandOf reads it
 * back, so a handler can tell those items from plain ones, which read as 0. CheckMenuItem,
 * IsMenuItemChecked and KeepMarkWhenChosen work together: checkability itself stands for the mark,
 * and KeepMarkWhenChosen reverses the toggle Qt makes when an item is triggered.
 */
#include "menus.h"

#include "maindialog.h"

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

// The window system's own window-menu texts; 0 marks the separator.
struct SYSTEM_MENU_ITEM {
    const char* pszEnglish;
    const char* pszItalian;
    const char* pszName;
    unsigned nCommand;
    // False for Restore, Size and Maximize; CreateSystemMenu passes it straight to setEnabled.
    bool bEnabled; // the window can be neither resized nor maximised
};

const SYSTEM_MENU_ITEM SYSTEM_MENU_ITEMS[] = {
    {"&Restore", "&Ripristina", "actionRestore", SC_RESTORE, false},
    {"&Move", "&Sposta", "actionMove", SC_MOVE, true},
    {"&Size", "Ridi&mensiona", "actionSize", SC_SIZE, false},
    {"Mi&nimize", "Riduci a &icona", "actionMinimize", SC_MINIMIZE, true},
    {"Ma&ximize", "I&ngrandisci", "actionMaximize", SC_MAXIMIZE, false},
    {"", "", "", 0, true},
    {"&Close", "&Chiudi", "actionClose", SC_CLOSE, true},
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
    // No keyBindings lookup is made here, so the item gets no shortcut at all.
    case MenuKey::none:
        return {};
    }
    // The platform may give several sequences or none; the Unix fallback is added only when the
    // list is empty, so a desktop's own binding always wins.
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (keys.isEmpty() && !unixFallback.isEmpty())
        keys.append(unixFallback);
#endif
    return keys;
}

QMenuBar* LoadMenuResource(int nId, QWidget* parent) {
    // The first resource with a matching nId is built; entries are read in order, and each item or
    // separator goes into the popup opened most recently.
    for (const MENU_RESOURCE& resource : MENU_RESOURCES) {
        if (resource.nId != nId)
            continue;
        auto* bar = new QMenuBar(parent);
        bar->setObjectName(QStringLiteral("menuBar"));
        QMenu* popup = nullptr;
        for (std::size_t i = 0; i < resource.nEntries; ++i) {
            const MENU_ENTRY& entry = resource.pEntries[i];
            switch (entry.kind) {
            case MenuEntryKind::popup:
                popup = bar->addMenu(QString::fromUtf8(entry.pszText));
                popup->setObjectName(QString::fromUtf8(entry.pszName));
                break;
            case MenuEntryKind::separator:
                // The table must open with a popup entry: before one, popup is still nullptr.
                popup->addSeparator();
                break;
            case MenuEntryKind::item: {
                QAction* item = popup->addAction(QString::fromUtf8(entry.pszText));
                item->setObjectName(QString::fromUtf8(entry.pszName));
                item->setShortcuts(MenuKeySequences(entry.key));
                break;
            }
            }
        }
        return bar;
    }
    return nullptr;
}

QMenu* CreateSystemMenu(QWidget* parent, bool italianSystem) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("windowMenu"));
    for (const SYSTEM_MENU_ITEM& item : SYSTEM_MENU_ITEMS) {
        // Separator rows are told apart by their zero command, so their texts and name are never
        // read.
        if (item.nCommand == 0) {
            menu->addSeparator();
            continue;
        }
        // The texts follow the window system's language, not the program's chosen one; only these
        // standard items get setEnabled, so items the program appends later keep QAction's default
        // enabled state.
        AppendSysCommand(menu, QString::fromUtf8(italianSystem ? item.pszItalian : item.pszEnglish),
                         item.pszName, item.nCommand)
            ->setEnabled(item.bEnabled);
    }
    return menu;
}

unsigned SysCommandOf(const QAction* item) {
    // A null item, or an item without numeric data, gives 0, which no command in the tables uses.
    return item ? item->data().toUInt() : 0;
}

QAction* AppendSysCommand(QMenu* menu, const QString& text, const char* name, unsigned command) {
    QAction* item = menu->addAction(text);
    item->setObjectName(QString::fromUtf8(name));
    item->setData(command);
    return item;
}

QAction* FindMenuItem(const QMenu* menu, const char* name) {
    if (!menu)
        return nullptr;
    const QString wanted = QString::fromUtf8(name);
    // Only the menu's direct actions are searched, and the first match in their order wins; an
    // item inside a submenu is not found here.
    for (QAction* item : menu->actions()) {
        if (item->objectName() == wanted)
            return item;
    }
    return nullptr;
}

QAction* FindMenuItem(const QMenuBar* bar, const char* name) {
    if (!bar)
        return nullptr;
    for (QAction* popup : bar->actions()) {
        // A bar action without a menu gives a null popup, which the QMenu overload answers with
        // nullptr.
        if (QAction* item = FindMenuItem(popup->menu(), name))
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
    // Both flags are tested, so only an item that CheckMenuItem marked reads as checked.
    return item->isCheckable() && item->isChecked();
}

void KeepMarkWhenChosen(QAction* item, bool checkedNow) {
    // Called with the state Qt has already flipped to: a checked item arrives with checkedNow
    // false and is set back to checked; an unchecked item is not checkable, so Qt never flipped it
    // and nothing is done.
    if (item->isCheckable())
        item->setChecked(!checkedNow);
}
