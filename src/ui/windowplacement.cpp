// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

bool WindowSystemPlacesWindows() {
    // "wayland", "wayland-egl" and the other Wayland plugins.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QPoint CentredOnPrimary(const QSize& frame) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect work = screen->availableGeometry();
    return {work.x() + (work.width() - frame.width()) / 2,
            work.y() + (work.height() - frame.height()) / 2};
}

QPoint KeptInside(const QRect& frame, const QRect& area) {
    if (area.isEmpty())
        return frame.topLeft();
    // Right and bottom first, so that a frame larger than the area keeps its
    // top-left corner, and with it the title bar, on the area.
    int x = qMin(frame.left(), area.right() + 1 - frame.width());
    int y = qMin(frame.top(), area.bottom() + 1 - frame.height());
    x = qMax(x, area.left());
    y = qMax(y, area.top());
    return {x, y};
}

QPoint KeptOnScreen(const QRect& frame) {
    QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? KeptInside(frame, screen->availableGeometry()) : frame.topLeft();
}

namespace {

class FramePlacer : public QObject {
public:
    FramePlacer(QWidget* widget, std::function<QPoint(const QSize&)> place)
        : QObject(widget), m_widget(widget), m_place(std::move(place)),
          m_size(widget->frameGeometry().size()), m_at(widget->frameGeometry().topLeft()) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            const QSize size = m_widget->frameGeometry().size();
            if (size != m_size && m_widget->frameGeometry().topLeft() == m_at)
                m_widget->windowHandle()->setFramePosition(m_place(size));
            deleteLater();
        }
        return false;
    }

private:
    QWidget* m_widget;
    std::function<QPoint(const QSize&)> m_place;
    QSize m_size;
    QPoint m_at;
};

} // namespace

void PlaceAgainWhenFramed(QWidget* window, std::function<QPoint(const QSize& frame)> place) {
    if (!window->windowHandle())
        window->winId(); // creates the native window
    window->windowHandle()->installEventFilter(new FramePlacer(window, std::move(place)));
}

void PlaceBeforeShowing(QWidget* window) {
    // Where the window system tells the frame's width at once, it counts.
    if (!window->windowHandle())
        window->winId();
    const bool placed = window->testAttribute(Qt::WA_Moved);
    const QPoint requested = window->pos();
    const auto place = [placed, requested](const QSize& frame) {
        return placed ? KeptOnScreen(QRect(requested, frame)) : CentredOnPrimary(frame);
    };
    const QPoint topLeft = place(window->frameGeometry().size());
    window->move(topLeft);
    // The point is the frame's corner, also before the window system has
    // told us how wide the frame is.
    window->windowHandle()->setFramePosition(topLeft);
    PlaceAgainWhenFramed(window, place);
}

void SetStaysOnTop(QWidget* window, bool onTop) {
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (QWindow* handle = window->windowHandle()) {
        window->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        window->setWindowFlags(flags);
    }
}
