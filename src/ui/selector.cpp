#include "selector.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QScreen>
#include <QWheelEvent>

CSelector::CSelector(QWidget* parent) : QComboBox(parent) {
    // The wheel alone must not take the focus, or the next turn would
    // change the selection of a list the user only scrolled past.
    setFocusPolicy(Qt::StrongFocus);
}

void CSelector::showPopup() {
    QComboBox::showPopup();
    // Styles that open the list as a popup (Fusion among them) make it as
    // tall as the screen allows; the template wants a short list under the
    // field, or over it where the screen ends.
    QWidget* popup = view()->window();
    if (popup == window() || !popup->isVisible() || m_listHeight <= 0 ||
        popup->height() <= m_listHeight)
        return;
    const QRect field(mapToGlobal(QPoint(0, 0)), size());
    const QRect area = screen()->availableGeometry();
    int top = field.bottom() + 1;
    if (top + m_listHeight > area.bottom() + 1 && field.top() - m_listHeight >= area.top())
        top = field.top() - m_listHeight;
    popup->setGeometry(field.left(), top, qMax(popup->width(), field.width()), m_listHeight);
    view()->scrollTo(view()->currentIndex(), QAbstractItemView::PositionAtCenter);
}

void CSelector::keyPressEvent(QKeyEvent* event) {
    // Alt+key belongs to the menu bar: a letter must not pick an entry, nor
    // an arrow open the list, behind the user's back.
    if (event->modifiers() & Qt::AltModifier) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void CSelector::wheelEvent(QWheelEvent* event) {
    // Scrolling the window past an unfocused selector leaves it as it is.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
