// SPDX-License-Identifier: GPL-3.0-or-later
#include "winsystemmenu.h"

#include "maindialogtemplate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#ifdef Q_OS_WIN
// After maindialogtemplate.h: windows.h defines the SC_ values as macros.
#include <windows.h>

namespace {

HWND WindowHandle(const QWidget* window) {
    return reinterpret_cast<HWND>(window->winId());
}

// The command without the four low bits the system uses for itself.
unsigned CommandOf(WPARAM wParam) {
    return static_cast<unsigned>(wParam) & 0xFFF0u;
}

} // namespace

WinSystemMenu* WinSystemMenu::Attach(QWidget* window, const QString& onTopText,
                                     std::function<bool()> onTop,
                                     std::function<void(unsigned)> command) {
    // Only the Windows platform plugin gives the window a real one.
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        return nullptr;
    HMENU menu = ::GetSystemMenu(WindowHandle(window), FALSE);
    if (!menu)
        return nullptr;
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, IDM_ONTOP, reinterpret_cast<LPCWSTR>(onTopText.utf16()));
    return new WinSystemMenu(window, std::move(onTop), std::move(command));
}

WinSystemMenu::WinSystemMenu(QWidget* window, std::function<bool()> onTop,
                             std::function<void(unsigned)> command)
    : QObject(window), m_window(window), m_onTop(std::move(onTop)), m_command(std::move(command)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WinSystemMenu::~WinSystemMenu() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool WinSystemMenu::Popup(QWidget* window, const QPoint& globalPos) {
    if (!window->findChild<WinSystemMenu*>(QString(), Qt::FindDirectChildrenOnly))
        return false;
    const HWND hwnd = WindowHandle(window);
    const qreal scale = window->devicePixelRatioF();
    const int command = static_cast<int>(::TrackPopupMenu(
        ::GetSystemMenu(hwnd, FALSE), TPM_RETURNCMD | TPM_RIGHTBUTTON,
        qRound(globalPos.x() * scale), qRound(globalPos.y() * scale), 0, hwnd, nullptr));
    // As the title bar's menu does: the choice arrives as a system command.
    if (command != 0)
        ::PostMessageW(hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
    return true;
}

bool WinSystemMenu::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    if (eventType != "windows_generic_MSG")
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (!m_window->testAttribute(Qt::WA_WState_Created) || msg->hwnd != WindowHandle(m_window))
        return false;
    switch (msg->message) {
    case WM_INITMENUPOPUP:
        // Whether the system opens it or Popup does: the tick follows the state.
        if (reinterpret_cast<HMENU>(msg->wParam) == ::GetSystemMenu(msg->hwnd, FALSE))
            ::CheckMenuItem(reinterpret_cast<HMENU>(msg->wParam), IDM_ONTOP,
                            MF_BYCOMMAND | (m_onTop() ? MF_CHECKED : MF_UNCHECKED));
        return false; // the system's own handling runs as well
    case WM_SYSCOMMAND: {
        // Maximise is compared whole; ours without the system's low bits.
        const unsigned nID = static_cast<unsigned>(msg->wParam) == SC_MAXIMIZE
                                 ? SC_MAXIMIZE
                                 : CommandOf(msg->wParam);
        if (nID != SC_MAXIMIZE && nID != IDM_ABOUTBOX && nID != IDM_ONTOP)
            return false;
        // Once the menu's own loop is over.
        QMetaObject::invokeMethod(
            this, [this, nID] { m_command(nID); }, Qt::QueuedConnection);
        // A posted command (the menu's click, Popup's) comes through the
        // event loop's filter, which has no result to give.
        if (result)
            *result = 0;
        return true;
    }
    default:
        return false;
    }
}
#endif
