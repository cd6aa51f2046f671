// SPDX-License-Identifier: GPL-3.0-or-later
// What the timed notice and the About box share: a small frameless modal
// box with a sunken edge, sized by its template and centred over its owner.
#pragma once

#include <QDialog>

class QFont;
class QFrame;
class QResizeEvent;

// Centres a secondary box over its owner, kept inside the owner's work area;
// a missing, hidden or minimised owner centres it in the work area instead.
void CenterBoxOverOwner(QWidget* box, QWidget* owner);

// Width in pixels of the sunken edge drawn around a box's client area.
inline constexpr int CLIENT_EDGE = 2;

class CSmallBox : public QDialog {
    Q_OBJECT
public:
    // With no owner given, the active window owns the box, as the framework
    // gives the main window. The box takes `font`, and the template's size
    // in its dialog units plus the edge.
    CSmallBox(QWidget* owner, const QFont& font, int templateW, int templateH);
    ~CSmallBox() override;

protected:
    // Runs the box modally, centred over its owner.
    int RunCentred();

    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* m_pEdge = nullptr;
};
