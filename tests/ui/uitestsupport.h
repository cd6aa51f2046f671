// Shared helpers of the window tests: codeplug fixtures, settings access and
// reading a window's menus back.
#pragma once

#include "catalogue.h"
#include "codeplug.h"
#include "menus.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <array>
#include <functional>

namespace uitest {

// A codeplug whose four slots (in SLOT_ORDER) hold `codes` and whose other
// bytes carry a pattern, so that a stray write shows.
inline QByteArray MakeCodeplug(std::array<std::uint8_t, 4> codes) {
    QByteArray image(static_cast<qsizetype>(CODEPLUG_SIZE), '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    for (std::size_t i = 0; i < SLOT_ORDER.size(); ++i)
        image[SLOT_ORDER[i]] = static_cast<char>(codes[i]);
    return image;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray SlotBytes(const QByteArray& image) {
    QByteArray bytes;
    for (int slot : SLOT_ORDER)
        bytes.append(image.at(slot));
    return bytes;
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

// Entries of a menu bar: popup titles, item texts with their commands, "-"
// for separators.
inline QStringList MenuTexts(const QMenuBar* bar) {
    QStringList texts;
    for (const QAction* popup : bar->actions()) {
        texts << popup->text();
        for (const QAction* item : popup->menu()->actions()) {
            texts << (item->isSeparator()
                          ? QStringLiteral("-")
                          : item->text() + QLatin1Char('#') + QString::number(MenuCommand(item)));
        }
    }
    return texts;
}

// The popup of a menu bar that holds `command`.
inline QMenu* PopupWith(const QMenuBar* bar, unsigned command) {
    for (const QAction* popup : bar->actions()) {
        if (FindMenuItem(popup->menu(), command))
            return popup->menu();
    }
    return nullptr;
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
    auto* timer = new QTimer;
    auto* waited = new int(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, action, timeoutMs] {
        *waited += 20;
        if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
            if (modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                delete waited;
                action(modal);
                return;
            }
        }
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete waited;
        }
    });
    timer->start();
}

} // namespace uitest
