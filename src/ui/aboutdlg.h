// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: title line, icon and web address on light blue, opening
// with a zoom-in and closing with a zoom-out when left with OK.
#pragma once

#include "colours.h"
#include "dialogunits.h"
#include "smallbox.h"

#include <QSize>
#include <QString>
#include <QTimer>

#include <vector>

class QLabel;
class QPushButton;
class QShowEvent;

// The zoom counter runs in single precision, so its last frames come out a
// pixel smaller than exact multiples of the step would give; the frames
// below reproduce that on purpose.
inline constexpr float ZOOM_STEP = 0.04f;

// The size of the frame at counter value f for a window of size full.
inline QSize ZoomFrame(float f, QSize full) {
    const double scale = 1.0 - static_cast<double>(f);
    return {static_cast<int>(scale * full.width()), static_cast<int>(scale * full.height())};
}

// Calls frame(size) for each of the zoom-in's frames, growing from nothing.
template <class Frame> void ForEachZoomInFrame(QSize full, Frame&& frame) {
    float f = 1.0f;
    do {
        frame(ZoomFrame(f, full));
        f = f - ZOOM_STEP;
    } while (f >= 0.0f);
}

// Calls frame(size) for each of the zoom-out's frames, shrinking from full.
template <class Frame> void ForEachZoomOutFrame(QSize full, Frame&& frame) {
    float f = 0.0f;
    do {
        frame(ZoomFrame(f, full));
        f = f + ZOOM_STEP;
    } while (f <= 1.0f);
}

std::vector<QSize> ZoomInFrames(QSize full);
std::vector<QSize> ZoomOutFrames(QSize full);

// Its controls are named "title", "icon", "webLink" and "okButton". The web
// address takes the focus with Tab and opens with Enter or Space as well as
// by double-click.
class CAboutDlg : public CSmallBox {
    Q_OBJECT
public:
    // Template IDD_ABOUTBOX, in dialog units.
    static constexpr int TEMPLATE_W = 198;
    static constexpr int TEMPLATE_H = 96;
    static constexpr int FRAME_MS = 10;

    explicit CAboutDlg(QWidget* owner = nullptr);
    ~CAboutDlg() override;

    // Runs the box modally; returns Accepted after OK or Enter (once the
    // zoom-out is over), Rejected after Esc or a close request.
    int DoModal();

    // True once the box has grown to its full size on its first showing.
    bool HasZoomedIn() const { return !m_bFirstPaint && m_zoom != Zoom::in; }
    // True while a zoom is under way.
    bool IsZooming() const { return m_zoom != Zoom::none; }

public slots:
    // OK and Enter: the zoom-out, then the end.
    void accept() override;
    void done(int result) override;

protected:
    // Every size change of the animations goes through here.
    virtual void SetWindowSize(const QSize& size);

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Zoom { none, in, out };
    // Qt takes colours from palettes, so they are set once before showing.
    void applyColours();
    void closeWithZoom();
    void openWebAddress();
    void StartZoom(Zoom zoom);
    void FillGrowingEdges();
    void NextFrame();

    bool m_bFirstPaint = true;
    bool m_bAnimate = true;

    QLabel* m_pTitle = nullptr;
    QPushButton* m_pOk = nullptr;
    QLabel* m_pIcon = nullptr;
    QLabel* m_pLink = nullptr;

    // The zoom runs frame by frame from the event loop, so the box and its
    // owner repaint between frames.
    QTimer m_zoomTimer;
    Zoom m_zoom = Zoom::none;
    std::vector<QSize> m_frames;
    std::size_t m_nextFrame = 0;
    QSize m_fullSize;
    QPoint m_zoomAnchor;
    bool m_bOkPending = false;
};
