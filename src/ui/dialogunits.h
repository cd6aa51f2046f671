// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates are measured in dialog units, which scale with the
// dialog's font: x units are a quarter of the average character width, y units
// an eighth of the line height.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

// What Qt gives an application when no desktop, platform theme or qt6ct
// names a font: its generic theme's "Sans Serif" at 9 points. Nobody chose
// it, so a template's own font stands in for it.
inline bool IsQtFallbackFont(const QFont& font) {
    return font.family() == QLatin1String("Sans Serif") && font.pointSize() == 9;
}

// The font a template is laid out in: the user's font (family and size, as
// the desktop or qt6ct gives it to the application) in the template's
// weight; the template's own font where the user named none. A larger
// system font gives larger dialog units and so a larger window.
inline QFont DialogFont(const char* templateFamily, int templatePointSize,
                        QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    if (IsQtFallbackFont(font)) {
        font = QFont(QString::fromUtf8(templateFamily), templatePointSize);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setWeight(weight);
    return font;
}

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

// Calls `relayout` whenever the application's font changes at run time (a
// desktop or qt6ct telling a new one), for as long as `owner` lives. Qt tells
// only the application object, not the widgets with a font of their own.
inline void OnApplicationFontChange(QObject* owner, std::function<void()> relayout) {
    class Watcher : public QObject {
    public:
        Watcher(QObject* parent, std::function<void()> call)
            : QObject(parent), m_call(std::move(call)) {
            qApp->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == qApp && event->type() == QEvent::ApplicationFontChange)
                m_call();
            return false;
        }

    private:
        std::function<void()> m_call;
    };
    new Watcher(owner, std::move(relayout));
}
