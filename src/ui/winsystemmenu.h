// SPDX-License-Identifier: GPL-3.0-or-later
// Windows only: the window's own system menu (the one Alt+Space and the
// title bar's icon open) carries a separator and "On Top", and its commands
// reach the window by their command values, as the window menu's do
// elsewhere. Under another platform plugin (offscreen in the tests) nothing
// is attached and the window menu of our own stays.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QWidget;

class WinSystemMenu : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Extends `window`'s system menu, when it has one: `onTop` gives the
    // tick each time the menu opens, and `command` gets IDM_ONTOP,
    // IDM_ABOUTBOX and SC_MAXIMIZE once the menu has closed. The rest (move,
    // minimise, close) is the system's. Owned by `window`.
    static WinSystemMenu* Attach(QWidget* window, const QString& onTopText,
                                 std::function<bool()> onTop,
                                 std::function<void(unsigned)> command);
    // The system menu of `window` at `globalPos`, when one was attached;
    // false otherwise.
    static bool Popup(QWidget* window, const QPoint& globalPos);

    ~WinSystemMenu() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    WinSystemMenu(QWidget* window, std::function<bool()> onTop,
                  std::function<void(unsigned)> command);

    QWidget* m_window;
    std::function<bool()> m_onTop;
    std::function<void(unsigned)> m_command;
};
