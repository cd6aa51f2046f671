// SPDX-License-Identifier: GPL-3.0-or-later
// Shared helpers of the window tests: settings access, finding a window's
// controls and menu items by name, and choosing items.
#pragma once

#include "buttonpanel.h"
#include "catalogue.h"
#include "codeplug.h"
#include "maindialogtemplate.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

namespace uitest {

inline QByteArray SlotBytes(const QByteArray& image) {
    QByteArray bytes;
    for (const SlotFacts& facts : SLOT_FACTS)
        bytes.append(image.at(qsizetype(facts.offset.value)));
    return bytes;
}

// Keeps this test program's settings apart from every other run of it, so
// that two runs at once cannot see each other's values.
inline bool UseOwnSettingsFolder(const QTemporaryDir& dir) {
#ifdef Q_OS_WIN
    // The native format is the registry, which has no folder: the tests keep
    // their settings in a file there (the registry is checked under Wine).
    QSettings::setDefaultFormat(QSettings::IniFormat);
#endif
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    return dir.isValid() && QSettings().fileName().startsWith(dir.path());
}

// The window's remembered values, as stored.
inline QVariant Stored(const QString& key) {
    return QSettings().value(QStringLiteral("Settings/") + key);
}
inline void Store(const QString& key, const QVariant& value) {
    QSettings().setValue(QStringLiteral("Settings/") + key, value);
}
inline QStringList StoredKeys() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    return settings.childKeys();
}

// The window's controls, menus and items, found by name as a user's
// script would find them.
template <class T = QWidget> T* Child(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromUtf8(name));
}
// The item named `name` in a menu, or in any popup of a menu bar.
inline QAction* FindMenuItem(const QMenu* menu, const char* name) {
    if (!menu)
        return nullptr;
    for (QAction* item : menu->actions()) {
        if (item->objectName() == QLatin1String(name))
            return item;
    }
    return nullptr;
}
inline QAction* FindMenuItem(const QMenuBar* bar, const char* name) {
    if (!bar)
        return nullptr;
    for (QAction* popup : bar->actions()) {
        if (QAction* item = FindMenuItem(popup->menu(), name))
            return item;
    }
    return nullptr;
}
inline bool IsMenuItemChecked(const QAction* item) {
    return item->isCheckable() && item->isChecked();
}
inline QMenuBar* MenuBar(const QWidget& window) {
    return Child<QMenuBar>(window, "menuBar");
}
inline QMenu* WindowMenuOf(const QWidget& window) {
    return Child<QMenu>(window, "windowMenu");
}
// An item of the menu bar or of the window menu.
inline QAction* Item(const QWidget& window, const char* name) {
    if (QAction* item = FindMenuItem(MenuBar(window), name))
        return item;
    return FindMenuItem(WindowMenuOf(window), name);
}
// The popup of the menu bar that holds `name`.
inline QMenu* PopupWith(const QWidget& window, const char* name) {
    for (QAction* popup : MenuBar(window)->actions()) {
        if (FindMenuItem(popup->menu(), name))
            return popup->menu();
    }
    return nullptr;
}

// Chooses an item as the user would, and lets its command run: commands
// arrive once the menu has closed.
inline bool Choose(QWidget& window, const char* name) {
    QAction* item = Item(window, name);
    if (!item)
        return false;
    item->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return true;
}

// A control of the main window's template, by its identifier.
inline QWidget* Control(const QWidget& window, int nID) {
    const auto* panel = window.findChild<ButtonPanel*>();
    return panel ? panel->Control(nID) : nullptr;
}

// The language the Language popup ticks, 0 English or 1 Italian; -1 when
// it ticks neither or both.
inline int TickedLanguage(QWidget& window) {
    QMenu* popup = PopupWith(window, "actionEnglish");
    if (!popup)
        return -1;
    popup->popup(QPoint(10, 10));
    popup->hide();
    const bool english = IsMenuItemChecked(FindMenuItem(popup, "actionEnglish"));
    const bool italian = IsMenuItemChecked(FindMenuItem(popup, "actionItalian"));
    return english == italian ? -1 : italian ? 1 : 0;
}

// Whether the window menu's "On Top" item is ticked when the menu opens.
inline bool OnTopTicked(QWidget& window) {
    QMenu* menu = WindowMenuOf(window);
    menu->popup(QPoint(10, 10));
    menu->hide();
    return IsMenuItemChecked(FindMenuItem(menu, "actionOnTop"));
}

inline QComboBox* Selector(const QWidget& window, Slot slot) {
    return Child<QComboBox>(window, FactsOf(slot).selectorName);
}
inline QString LabelText(const QWidget& window, const char* name) {
    return Child<QLabel>(window, name)->text();
}

// Entries of a menu bar: popup titles, item texts with their object names,
// "-" for separators.
inline QStringList MenuTexts(const QMenuBar* bar) {
    QStringList texts;
    for (const QAction* popup : bar->actions()) {
        texts << popup->text();
        for (const QAction* item : popup->menu()->actions()) {
            texts << (item->isSeparator() ? QStringLiteral("-")
                                          : item->text() + QLatin1Char('#') + item->objectName());
        }
    }
    return texts;
}

// Opens a menu as the user would and closes it again; the window updates
// its items while it opens.
inline void OpenAndClose(QMenu* menu) {
    menu->popup(QPoint(10, 10));
    menu->hide();
}

// Runs `action` on the first modal window of type T that shows up while the
// caller blocks in a modal loop of its own.
template <class T> void WhenModal(std::function<void(T*)> action, int timeoutMs = 5000) {
    // Owned by the application, so that one still waiting when a test
    // program ends (no box came, as the test expected) is freed with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    auto waited = std::make_shared<int>(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, action, timeoutMs] {
        *waited += 20;
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            if (modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(modal);
                return;
            }
        }
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// What every English window test program starts from: an English system, a
// settings folder of its own and a folder for its files.
class WindowTest : public QObject {
public:
    static void initMain() { qputenv("LC_ALL", "en_US.UTF-8"); }

protected:
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }
};

// Returns once everything posted to the event loop before the call has
// been handled (a call queued now runs after it): the end of a window in
// which nothing more may happen, without a fixed time. Not before twice
// round, so that what the first round posted has run too.
inline bool HandledPostedEvents(int rounds = 2) {
    for (int round = 0; round < rounds; ++round) {
        const auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            qApp, [reached] { *reached = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&] { return *reached; }, 10000))
            return false;
    }
    return true;
}

} // namespace uitest
