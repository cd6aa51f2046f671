// SPDX-License-Identifier: GPL-3.0-or-later
#include "smallbox.h"

#include "dialogunits.h"

#include <QApplication>
#include <QFrame>
#include <QScreen>

// The owner may be any widget inside a window, so its top-level window is used. The box is first
// centred on the owner's frame, then pulled onto the work area. For example, with an owner frame
// at (100,100) sized 800x600, the centre is (499,399), so a 200x100 box goes to (399,349). If the
// box is wider or taller than the work area, qMax runs last, so its left or top edge sits on the
// work area's edge.
void CenterBoxOverOwner(QWidget* box, QWidget* owner) {
    if (owner)
        owner = owner->window();
    const bool overOwner = owner && owner->isVisible() && !owner->isMinimized();

    // A null screen leaves `work` as an empty QRect, and `around` with it. The box is then centred
    // on (0,0)'s empty rectangle and is not clamped.
    QScreen* screen = overOwner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect();
    const QRect around = overOwner ? owner->frameGeometry() : work;

    const QSize size = box->frameGeometry().size();
    QPoint topLeft = around.center() - QPoint(size.width() / 2, size.height() / 2);
    if (!work.isEmpty()) {
        // Keep the whole box on the work area, the top-left corner first.
        topLeft.setX(qMax(work.left(), qMin(topLeft.x(), work.right() + 1 - size.width())));
        topLeft.setY(qMax(work.top(), qMin(topLeft.y(), work.bottom() + 1 - size.height())));
    }
    box->move(topLeft);
}

CSmallBox::CSmallBox(QWidget* owner, const QFont& font, int templateW, int templateH)
    : QDialog(owner ? owner : QApplication::activeWindow(), Qt::Dialog | Qt::FramelessWindowHint) {
    setModal(true);
    setFont(font);

    // The edge exists before the resize below, so resizeEvent, which sets its geometry, always
    // finds it.
    m_pEdge = new QFrame(this);
    m_pEdge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pEdge->setLineWidth(CLIENT_EDGE);

    // The dialog units come from the font just set, so the template's size scales with it. The
    // edge is added on both sides, so a 182x60 client gives a 186x64 box.
    const QSize client = DialogUnits(this->font()).size(templateW, templateH);
    resize(client.width() + 2 * CLIENT_EDGE, client.height() + 2 * CLIENT_EDGE);
}

CSmallBox::~CSmallBox() = default;

int CSmallBox::RunCentred() {
    // Centring uses the frame size fixed in the constructor, and it runs before exec so the box
    // first appears in place.
    CenterBoxOverOwner(this, parentWidget());
    return exec();
}

void CSmallBox::resizeEvent(QResizeEvent* event) {
    // The edge follows every size, the zoom's frames included.
    m_pEdge->setGeometry(rect());
    QDialog::resizeEvent(event);
}
