#include "aboutdlg.h"

#include "dialogunits.h"
#include "tempdlg.h"

#include <QApplication>
#include <QBrush>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#ifndef QUORVEL_WEB_ADDRESS
#define QUORVEL_WEB_ADDRESS "quorvel.example.org/kelvara"
#endif

namespace {

int s_nBrushCreations = 0;

const QColor LINK_BLUE(0, 0, 255);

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

const QBrush& CAboutDlg::BackgroundBrush() {
    static const QBrush brush = [] {
        ++s_nBrushCreations;
        return QBrush(LIGHT_BLUE);
    }();
    return brush;
}

int CAboutDlg::BackgroundBrushCreations() {
    return s_nBrushCreations;
}

CAboutDlg::CAboutDlg(QWidget* owner)
    // With no owner given, the active window owns the box, as the framework
    // gives the main window.
    : QDialog(owner ? owner : QApplication::activeWindow(), Qt::Dialog | Qt::FramelessWindowHint) {
    InitResources();
    setModal(true);

    QFont font(QStringLiteral("MS Sans Serif"), 10);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    const DialogUnits du(this->font());
    const QPoint edge(CLIENT_EDGE, CLIENT_EDGE);

    m_pEdge = new QFrame(this);
    m_pEdge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pEdge->setLineWidth(CLIENT_EDGE);

    // The template's controls, in their tab order.
    m_pTitle = new QLabel(QStringLiteral("Olmivar  -  Kelvara 1.00  -  2019"), this);
    m_pTitle->setTextFormat(Qt::PlainText);
    m_pTitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pTitle->setWordWrap(true);
    m_pTitle->setGeometry(du.rect(9, 36, 180, 8).translated(edge));

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    m_pOk->setGeometry(du.rect(74, 72, 50, 14).translated(edge));
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });

    // An icon static takes the size of its icon.
    m_pIcon = new QLabel(this);
    const QPixmap icon(QStringLiteral(":/icons/quorvel.png"));
    m_pIcon->setPixmap(icon);
    m_pIcon->setGeometry(QRect(du.rect(90, 12, 14, 13).topLeft(), icon.size()).translated(edge));

    m_pLink = new QLabel(QStringLiteral(QUORVEL_WEB_ADDRESS), this);
    m_pLink->setObjectName(QStringLiteral("IDC_WEBLINK"));
    m_pLink->setTextFormat(Qt::PlainText);
    m_pLink->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pLink->setWordWrap(true);
    m_pLink->setGeometry(du.rect(9, 54, 180, 8).translated(edge));
    m_pLink->installEventFilter(this);

    const QSize client = du.size(TEMPLATE_W, TEMPLATE_H);
    resize(client.width() + 2 * CLIENT_EDGE, client.height() + 2 * CLIENT_EDGE);
}

CAboutDlg::~CAboutDlg() = default;

int CAboutDlg::DoModal() {
    OnInitDialog();
    OnCtlColor();
    CenterBoxOverOwner(this, parentWidget());
    return exec();
}

bool CAboutDlg::OnInitDialog() {
    m_pOk->setFocus(Qt::OtherFocusReason);
    return true;
}

// Qt takes colours from palettes rather than asking at each paint, so the
// answers are given once, before the box first shows.
void CAboutDlg::OnCtlColor() {
    const QBrush& blue = BackgroundBrush();

    // The box, the title line and the icon's surroundings: light blue.
    QPalette box = palette();
    box.setBrush(QPalette::Window, blue);
    setPalette(box);
    setAutoFillBackground(true);

    // The link: blue text on light blue.
    QPalette link = m_pLink->palette();
    link.setBrush(QPalette::Window, blue);
    link.setColor(QPalette::WindowText, LINK_BLUE);
    m_pLink->setPalette(link);

    // The button keeps the system's colours: every role set, so that none is
    // taken over from the box.
    QPalette button = QApplication::palette(m_pOk);
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            if (r == QPalette::NoRole)
                continue;
            button.setBrush(g, r, button.brush(g, r));
        }
    }
    m_pOk->setPalette(button);
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
    if (m_bAnimate && m_bFirstPaint) {
        // Cleared first so that the paints the animation causes do not
        // start it again. The window cannot be resized while it is being
        // painted, so the zoom runs right after this paint.
        m_bFirstPaint = false;
        QMetaObject::invokeMethod(this, &CAboutDlg::ZoomIn, Qt::QueuedConnection);
    }
    // Nothing is drawn here: the background is filled before, and the
    // controls paint themselves.
    QDialog::paintEvent(event);
}

void CAboutDlg::ZoomIn() {
    if (!isVisible())
        return;
    const QSize full = size();
    ForEachZoomInFrame(full, [this](QSize frame) {
        SetWindowSize(frame);
        repaint();
        QThread::msleep(FRAME_MS);
    });
    SetWindowSize(full);
}

void CAboutDlg::OnBnClickedOk() {
    if (m_bAnimate) {
        const QSize full = size();
        ForEachZoomOutFrame(full, [this](QSize frame) {
            SetWindowSize(frame);
            repaint();
            // Repaint what the shrinking box uncovers of its owner at once.
            if (QWidget* owner = parentWidget())
                owner->repaint();
            QThread::msleep(FRAME_MS);
        });
    }
    done(IDOK);
}

void CAboutDlg::OnStnDblclkWeblink() {
    // A failure to open the address is not reported; the box stays open.
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + m_pLink->text()));
}

void CAboutDlg::SetWindowSize(const QSize& size) {
    resize(size);
}

void CAboutDlg::resizeEvent(QResizeEvent* event) {
    m_pEdge->setGeometry(rect());
    QDialog::resizeEvent(event);
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    // The link reports double-clicks only; single clicks do nothing.
    if (watched == m_pLink && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OnStnDblclkWeblink();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CAboutDlg::accept() {
    OnBnClickedOk();
}

void CAboutDlg::reject() {
    done(IDCANCEL);
}
