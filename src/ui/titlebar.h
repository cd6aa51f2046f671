// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's own title bar where Qt would draw one (Wayland compositors
// that leave the decoration to the program): the icon, the title, Minimise
// and Close. Qt's own bar always offers Maximise, which a window of fixed
// size cannot honour; this one has none. Dragging it moves the window, and
// a right click opens the window menu.
#pragma once

#include "catalogue.h"

#include <QWidget>

class QLabel;
class QToolButton;

class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(QWidget* window, Language systemLanguage);

    // The title as the window system would show it: "[*]" becomes "*"
    // while the window is modified, and goes otherwise.
    static QString ShownTitle(const QWidget* window);

signals:
    // A right click at `globalPos`.
    void menuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowTitle();

    QWidget* m_window;
    QLabel* m_icon;
    QLabel* m_title;
    QToolButton* m_minimise;
    QToolButton* m_close;
};
