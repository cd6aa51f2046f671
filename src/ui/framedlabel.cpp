#include "framedlabel.h"

FramedLabel::FramedLabel(Edge edge, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // The texts bring their own leading space.
    setIndent(0);
    if (edge == Edge::thin) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        setAlignment(Qt::AlignCenter);
    }
}
