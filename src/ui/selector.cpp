// SPDX-License-Identifier: GPL-3.0-or-later
#include "selector.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QScreen>
#include <QWheelEvent>

namespace {

// Qt names a combo box on Linux by its current entry ("Unassigned" four
// times over). A selector is named by its label, which says which button it
// sets; the entry is its value, and the open list its one child.
class SelectorAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SelectorAccessible(CSelector* selector)
        : QAccessibleWidget(selector, QAccessible::ComboBox) {}

    CSelector* Selector() const { return static_cast<CSelector*>(widget()); }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return Selector()->accessibleName().isEmpty() ? Selector()->currentText()
                                                          : Selector()->accessibleName();
        case QAccessible::Value:
            return Selector()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Selector()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == Selector()->view() ? 0 : -1;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    // The value is the entry's row.
    QVariant currentValue() const override { return Selector()->currentIndex(); }
    void setCurrentValue(const QVariant& value) override {
        Selector()->setCurrentIndex(value.toInt());
    }
    QVariant maximumValue() const override { return Selector()->count() - 1; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction())
            Selector()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* SelectorFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CSelector") && object && object->isWidgetType())
        return new SelectorAccessible(static_cast<CSelector*>(object));
    return nullptr;
}

} // namespace

CSelector::CSelector(QWidget* parent) : QComboBox(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(SelectorFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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
