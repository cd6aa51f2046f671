// A static text in a sunken frame, as the main window's template draws its
// labels (a thin edge) and its name field (a client edge).
#pragma once

#include <QLabel>

class FramedLabel : public QLabel {
    Q_OBJECT
public:
    enum class Edge { thin, client };
    FramedLabel(Edge edge, QWidget* parent);
};
