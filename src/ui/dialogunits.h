// Dialog templates are measured in dialog units, which scale with the
// dialog's font: x units are a quarter of the average character width, y units
// an eighth of the line height.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>

// The light blue of the main dialog's and the About box's backgrounds.
inline const QColor LIGHT_BLUE(166, 202, 240);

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
    QRect rect(int left, int top, int w, int h) const { return {x(left), y(top), x(w), y(h)}; }

    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

private:
    int m_baseX = 0;
    int m_baseY = 0;
};
