// SPDX-License-Identifier: GPL-3.0-or-later
// A static text in a sunken frame, as the main window's template draws its
// labels (a thin edge) and its name field (a client edge). The frame is
// drawn on whole device pixels, so that each of its four edges shows at any
// scale factor: under fractional scaling a frame drawn in logical pixels
// can fall past the widget's last row of device pixels and lose an edge.
#pragma once

#include <QLabel>

class FramedLabel : public QLabel {
    Q_OBJECT
public:
    enum class Edge { thin, client };
    FramedLabel(Edge edge, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Edge m_edge;
};
