// SPDX-License-Identifier: GPL-3.0-or-later
#include "notice.h"

#include "dialogunits.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>

namespace {

// A screen reader announces an alert when it appears, with its text; a
// plain dialog is only called "dialog".
QAccessibleInterface* NoticeFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CTempDlg") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    return nullptr;
}

// The template's font is a bold 10 point "Microsoft Sans Serif"; the user's
// font, in bold, takes its place where there is one.
QFont NoticeFont() {
    return DialogFont("Microsoft Sans Serif", 10, QFont::Bold);
}

} // namespace

CTempDlg::CTempDlg(const QString& text, QWidget* owner)
    : CSmallBox(owner, NoticeFont(), TEMPLATE_W, TEMPLATE_H), m_strText(text) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(NoticeFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    const DialogUnits du(font());

    // The template's one static: one centred line across the box.
    m_pText = new QLabel(QStringLiteral("Static"), this);
    m_pText->setObjectName(QStringLiteral("noticeText"));
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pText->setWordWrap(true);
    m_pText->setGeometry(du.rect(1, 11, 89, 8).translated(CLIENT_EDGE, CLIENT_EDGE));

    m_closeTimer.setSingleShot(true);
    m_closeTimer.setTimerType(Qt::PreciseTimer);
    m_closeTimer.setInterval(NOTICE_PERIOD_MS);
    // The caller does not ask how the notice ended.
    connect(&m_closeTimer, &QTimer::timeout, this, [this] { done(Rejected); });
}

CTempDlg::~CTempDlg() = default;

int CTempDlg::DoModal() {
    // The second counts from here, each time the box is shown.
    m_pText->setText(m_strText);
    m_closeTimer.start();
    // Told once the box is on screen, so that the alert has its text.
    QTimer::singleShot(0, this, [this] {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    });
    return RunCentred();
}

void CTempDlg::done(int result) {
    m_closeTimer.stop();
    CSmallBox::done(result);
}

void CTempDlg::keyPressEvent(QKeyEvent* event) {
    // The box has no button to take Enter, so it ends the box as OK does.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    CSmallBox::keyPressEvent(event);
}
