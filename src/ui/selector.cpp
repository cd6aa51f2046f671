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
//
// Orca reads a combo box's value from its selected child or, where the
// toolkit cannot say which child is selected (Qt's AT-SPI bridge has no
// selection interface before 6.5), from the combo box's own text. The
// current entry is that text, read-only.
class SelectorAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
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
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The text: the current entry, with no caret and no selection.
    QString text(int startOffset, int endOffset) const override {
        return Selector()->currentText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Selector()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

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
    connect(this, &QComboBox::currentIndexChanged, this, &CSelector::AnnounceEntry);
    // After the list's own filter (view() makes it), so this one is asked
    // first.
    view()->installEventFilter(this);
}

void CSelector::AnnounceEntry(int row) {
    // Orca speaks a new choice of a closed combo box when its locus moves
    // to the entry now current, as it does for the selected child of a GTK
    // combo box: the entry is announced as focused. An open list announces
    // its own moves.
    if (row < 0 || !hasFocus() || view()->isVisible() || !QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view());
    QAccessibleInterface* entry = list ? list->child(row) : nullptr;
    if (!entry)
        return;
    QAccessibleEvent focus(entry, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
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

namespace {

// Alt+Down and Alt+Up, the keys that open and close a combo box's list in
// Qt and GTK.
bool AltArrow(const QKeyEvent* event, Qt::Key key) {
    return event->key() == key && (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
}

} // namespace

void CSelector::keyPressEvent(QKeyEvent* event) {
    if (AltArrow(event, Qt::Key_Down)) {
        showPopup();
        event->accept();
        return;
    }
    // Alt+Up closes an open list; with the list closed it does nothing (Qt's
    // combo box would move to the entry above).
    if (AltArrow(event, Qt::Key_Up)) {
        event->accept();
        return;
    }
    // Any other Alt+key belongs to the menu bar: a letter must not pick an
    // entry behind the user's back.
    if (event->modifiers() & Qt::AltModifier) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool CSelector::eventFilter(QObject* watched, QEvent* event) {
    // In the open list Qt closes it on Alt+Down but moves up on Alt+Up; both
    // close it, keeping the entry it had.
    if (watched == view() && event->type() == QEvent::KeyPress &&
        AltArrow(static_cast<QKeyEvent*>(event), Qt::Key_Up)) {
        hidePopup();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void CSelector::wheelEvent(QWheelEvent* event) {
    // Scrolling the window past an unfocused selector leaves it as it is.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
