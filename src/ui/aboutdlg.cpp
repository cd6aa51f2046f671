// SPDX-License-Identifier: GPL-3.0-or-later
#include "aboutdlg.h"

#include "dialogunits.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#ifdef QUORVEL_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#ifndef QUORVEL_WEB_ADDRESS
#define QUORVEL_WEB_ADDRESS "quorvel.example.org/kelvara"
#endif

namespace {

const QColor LINK_BLUE(0, 0, 255);

// The web address: a label to Qt's own accessibility, which answers for
// QLabel before any factory of ours is asked; a class of its own gets ours.
class WebLink : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// The web address is a link for screen readers: its role says so, and its
// one action opens it, as Enter does.
class WebLinkAccessible : public QAccessibleWidget {
public:
    explicit WebLinkAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != pressAction())
            return QAccessibleWidget::doAction(action);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &enter);
    }
};

QAccessibleInterface* WebLinkFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("WebLink") && object)
        return new WebLinkAccessible(static_cast<WebLink*>(object));
    return nullptr;
}

} // namespace

// The resources live in this static library; naming their initialiser keeps
// the linker from dropping them.
static void InitResources() {
    Q_INIT_RESOURCE(quorvel);
}

std::vector<QSize> ZoomInFrames(QSize full) {
    std::vector<QSize> frames;
    ForEachZoomInFrame(full, [&](QSize size) { frames.push_back(size); });
    return frames;
}

std::vector<QSize> ZoomOutFrames(QSize full) {
    std::vector<QSize> frames;
    ForEachZoomOutFrame(full, [&](QSize size) { frames.push_back(size); });
    return frames;
}

namespace {

// The template's 10 point "MS Sans Serif", or the user's font.
QFont AboutFont() {
    return DialogFont("MS Sans Serif", 10);
}

// The application icon at 32 pixels times the ratio of `du` to the
// template's own dialog units, drawn from the scalable image where the
// size differs (the plain image, smoothly scaled, where SVG cannot be read).
QPixmap ScaledIcon(const DialogUnits& du) {
    QPixmap icon(QStringLiteral(":/icons/quorvel.png"));
    QFont templateFont(QStringLiteral("MS Sans Serif"), 10);
    templateFont.setStyleHint(QFont::SansSerif);
    const int side = qRound(icon.width() * double(du.baseY()) / DialogUnits(templateFont).baseY());
    if (side == icon.width() || side <= 0)
        return icon;
    const QPixmap drawn = QIcon(QStringLiteral(":/icons/quorvel.svg")).pixmap(QSize(side, side));
    return drawn.isNull() ? icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          : drawn;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* owner) : CSmallBox(owner, AboutFont(), TEMPLATE_W, TEMPLATE_H) {
    InitResources();
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(WebLinkFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    const DialogUnits du(font());
    const QPoint edge(CLIENT_EDGE, CLIENT_EDGE);

    // The template's controls, in their tab order.
    m_pTitle = new QLabel(QStringLiteral("Olmivar  -  Kelvara 1.00  -  2019"), this);
    m_pTitle->setObjectName(QStringLiteral("title"));
    m_pTitle->setTextFormat(Qt::PlainText);
    m_pTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pTitle->setWordWrap(true);
    m_pTitle->setAccessibleName(m_pTitle->text());
    m_pTitle->setGeometry(du.rect(9, 36, 180, 8).translated(edge));

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QStringLiteral("okButton"));
    m_pOk->setDefault(true);
    m_pOk->setGeometry(du.rect(74, 72, 50, 14).translated(edge));
    connect(m_pOk, &QPushButton::clicked, this, &CAboutDlg::closeWithZoom);

    // An icon static takes the size of its icon: 32 x 32 in the template's
    // font, grown or shrunk with the user's font so that it keeps its place
    // in the middle of the box.
    m_pIcon = new QLabel(this);
    m_pIcon->setObjectName(QStringLiteral("icon"));
    const QPixmap icon = ScaledIcon(du);
    m_pIcon->setPixmap(icon);
    m_pIcon->setGeometry(
        QRect(du.rect(90, 12, 14, 13).topLeft(), icon.deviceIndependentSize().toSize())
            .translated(edge));

    m_pLink = new WebLink(QStringLiteral(QUORVEL_WEB_ADDRESS), this);
    m_pLink->setObjectName(QStringLiteral("webLink"));
    m_pLink->setTextFormat(Qt::PlainText);
    m_pLink->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pLink->setWordWrap(true);
    m_pLink->setAccessibleName(m_pLink->text());
    m_pLink->setFocusPolicy(Qt::StrongFocus);
    m_pLink->setGeometry(du.rect(9, 54, 180, 8).translated(edge));
    m_pLink->installEventFilter(this);

    m_zoomTimer.setTimerType(Qt::PreciseTimer);
    m_zoomTimer.setInterval(FRAME_MS);
    connect(&m_zoomTimer, &QTimer::timeout, this, &CAboutDlg::NextFrame);
}

CAboutDlg::~CAboutDlg() = default;

int CAboutDlg::DoModal() {
    m_pOk->setFocus(Qt::OtherFocusReason);
    applyColours();
    return RunCentred();
}

void CAboutDlg::applyColours() {
    // The box, the title line and the icon's surroundings: light blue, with
    // dark text whatever the system's palette. Every frame of the zoom is
    // filled with it before anything is drawn on it.
    setPalette(LightBluePalette(palette()));
    setAutoFillBackground(true);

    // The link: blue text on light blue (5:1).
    QPalette link = m_pLink->palette();
    link.setColor(QPalette::WindowText, LINK_BLUE);
    m_pLink->setPalette(link);

    // The button keeps the system's colours.
    KeepSystemColours(m_pOk);
}

void CAboutDlg::showEvent(QShowEvent* event) {
    if (m_bAnimate && m_bFirstPaint) {
        // The first frame is set before the box is first drawn, so the box
        // never shows at full size before it grows. Cleared at once: only
        // this first showing zooms.
        m_bFirstPaint = false;
        StartZoom(Zoom::in);
    }
    CSmallBox::showEvent(event);
}

void CAboutDlg::FillGrowingEdges() {
#ifdef QUORVEL_HAVE_XCB
    // The window manager applies each new size after the frame was drawn
    // for it; until the next exposure is drawn, the X server shows a newly
    // grown band with the window's own background (a 24-bit TrueColor
    // pixel, as Qt's opaque windows have). Qt leaves that empty
    // (whatever was on screen shows through); light blue it is ours.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection() ||
        !windowHandle())
        return;
    const QColor colour = LIGHT_BLUE;
    const std::uint32_t pixel = (std::uint32_t(colour.red()) << 16) |
                                (std::uint32_t(colour.green()) << 8) | std::uint32_t(colour.blue());
    xcb_change_window_attributes(x11->connection(), static_cast<xcb_window_t>(winId()),
                                 XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(x11->connection());
#endif
}

void CAboutDlg::StartZoom(Zoom zoom) {
    FillGrowingEdges();
    // Anchored at the top-left corner: only the size changes.
    m_zoomAnchor = pos();
    m_fullSize = size();
    m_frames = zoom == Zoom::in ? ZoomInFrames(m_fullSize) : ZoomOutFrames(m_fullSize);
    m_zoom = zoom;
    m_nextFrame = 0;
    NextFrame();
    m_zoomTimer.start();
}

void CAboutDlg::NextFrame() {
    if (m_nextFrame < m_frames.size()) {
        SetWindowSize(m_frames[m_nextFrame++]);
        return;
    }
    // Each frame has had its time on screen.
    m_zoomTimer.stop();
    const Zoom ended = m_zoom;
    m_zoom = Zoom::none;
    if (ended == Zoom::in) {
        SetWindowSize(m_fullSize);
        if (m_bOkPending)
            closeWithZoom();
    } else {
        done(Accepted);
    }
}

void CAboutDlg::closeWithZoom() {
    // OK while the box still grows takes effect once it has grown.
    if (m_zoom == Zoom::in) {
        m_bOkPending = true;
        return;
    }
    if (m_zoom == Zoom::out)
        return;
    m_bOkPending = false;
    if (m_bAnimate)
        StartZoom(Zoom::out);
    else
        done(Accepted);
}

void CAboutDlg::openWebAddress() {
    // A failure to open the address is not reported; the box stays open.
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + m_pLink->text()));
}

void CAboutDlg::SetWindowSize(const QSize& size) {
    // A window of no width or height is taken off the screen, so one pixel
    // stands for none. The corner is given with each frame: a window manager
    // may place a window that maps as small as that one anew.
    setGeometry(QRect(m_zoomAnchor, size.expandedTo(QSize(1, 1))));
    // Drawn now, not at the next turn of the event loop: each frame gets its
    // whole time on screen.
    repaint();
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_pLink)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // Double-clicks only; single clicks do nothing.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            openWebAddress();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            openWebAddress();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // A label draws no focus frame: underlined while it has the focus.
        QFont font = m_pLink->font();
        font.setUnderline(event->type() == QEvent::FocusIn);
        m_pLink->setFont(font);
        break;
    }
    default:
        break;
    }
    return false;
}

void CAboutDlg::accept() {
    closeWithZoom();
}

void CAboutDlg::done(int result) {
    // Esc and a close request end the box at once, mid-zoom too.
    m_zoomTimer.stop();
    m_zoom = Zoom::none;
    CSmallBox::done(result);
}

#include "aboutdlg.moc"
