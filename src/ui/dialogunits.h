// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates are measured in dialog units, which scale with the
// dialog's font: x units are a quarter of the average character width, y units
// an eighth of the line height.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics fm(font);
        static const QString alphabet =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // Average width of the letters, rounded, as the classic dialog
        // manager computes it.
        m_baseX = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
        m_baseY = fm.height();
    }

    int x(int units) const { return units * m_baseX / 4; }
    int y(int units) const { return units * m_baseY / 8; }
    QSize size(int w, int h) const { return {x(w), y(h)}; }
    // From the rounded edges, not the rounded size: neighbours meet without a
    // gap or an overlap, and a frame drawn on the rectangle keeps all four
    // edges whatever the scale.
    QRect rect(int left, int top, int w, int h) const {
        return QRect(QPoint(x(left), y(top)), QPoint(x(left + w) - 1, y(top + h) - 1));
    }

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

private:
    int m_baseX = 0;
    int m_baseY = 0;
};
