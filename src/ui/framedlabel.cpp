// SPDX-License-Identifier: GPL-3.0-or-later
#include "framedlabel.h"

#include <QPainter>

#include <cmath>

namespace {

// The device-pixel columns (or rows) a widget surely covers, whichever way
// the window system rounds its position and size: [first, last].
std::pair<int, int> CoveredPixels(qreal origin, qreal extent) {
    const int first = qRound(origin);
    const int last = qMin(qRound(origin + extent), first + qRound(extent)) - 1;
    return {first, last};
}

} // namespace

FramedLabel::FramedLabel(Edge edge, QWidget* parent) : QLabel(parent), m_edge(edge) {
    setTextFormat(Qt::PlainText);
    // The texts bring their own leading space.
    setIndent(0);
    setFrameStyle(QFrame::NoFrame);
    const int width = edge == Edge::thin ? 1 : 2;
    setContentsMargins(width, width, width, width);
    setAlignment(edge == Edge::thin ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
}

void FramedLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    const qreal dpr = devicePixelRatioF();
    // Where this widget starts on the window's device pixels.
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * dpr;
    const auto [left, right] = CoveredPixels(origin.x(), width() * dpr);
    const auto [top, bottom] = CoveredPixels(origin.y(), height() * dpr);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Device pixels of the window from here on.
    painter.setWorldTransform(
        QTransform::fromScale(1 / dpr, 1 / dpr).translate(-origin.x(), -origin.y()));
    const int line = qMax(1, int(std::floor(dpr)));
    // One ring `inset` rings in: shadow on the top and left, light on the
    // bottom and right, as a sunken edge.
    const auto ring = [&](int inset, const QColor& shadow, const QColor& light) {
        const int l = left + inset * line;
        const int t = top + inset * line;
        const int r = right - inset * line;
        const int b = bottom - inset * line;
        painter.fillRect(QRectF(l, t, r - l + 1, line), shadow);
        painter.fillRect(QRectF(l, t, line, b - t + 1), shadow);
        painter.fillRect(QRectF(l, b - line + 1, r - l + 1, line), light);
        painter.fillRect(QRectF(r - line + 1, t, line, b - t + 1), light);
    };
    const QPalette& pal = palette();
    ring(0, pal.color(QPalette::Dark), pal.color(QPalette::Light));
    if (m_edge != Edge::thin)
        ring(1, pal.color(QPalette::Shadow), pal.color(QPalette::Midlight));
}
