#include "tempdlg.h"

#include "dialogunits.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimerEvent>

void CenterBoxOverOwner(QWidget* box, QWidget* owner) {
    if (owner)
        owner = owner->window();
    const bool overOwner = owner && owner->isVisible() && !owner->isMinimized();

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

CTempDlg::CTempDlg(const QString& text, QWidget* owner)
    // With no owner given, the active window owns the box, as the framework
    // gives the main window.
    : QDialog(owner ? owner : QApplication::activeWindow(), Qt::Dialog | Qt::FramelessWindowHint),
      m_strText(text) {
    setModal(true);

    QFont font(QStringLiteral("Microsoft Sans Serif"), 10, QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    const DialogUnits du(this->font());

    m_pEdge = new QFrame(this);
    m_pEdge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pEdge->setLineWidth(CLIENT_EDGE);

    // The template's one static: one centred line across the box.
    m_pText = new QLabel(QStringLiteral("Static"), this);
    m_pText->setObjectName(QStringLiteral("IDC_NOTICE_TEXT"));
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_pText->setWordWrap(true);
    m_pText->setGeometry(du.rect(1, 11, 89, 8).translated(CLIENT_EDGE, CLIENT_EDGE));

    const QSize client = du.size(TEMPLATE_W, TEMPLATE_H);
    resize(client.width() + 2 * CLIENT_EDGE, client.height() + 2 * CLIENT_EDGE);
}

CTempDlg::~CTempDlg() = default;

int CTempDlg::DoModal() {
    OnInitDialog();
    CenterBoxOverOwner(this, parentWidget());
    const int result = exec();
    // The window is gone for the framework once the box has ended, and its
    // timers with it.
    KillTimers();
    return result;
}

bool CTempDlg::OnInitDialog() {
    m_pText->setText(m_strText);
    SetTimer(NOTICE_TIMER, NOTICE_PERIOD_MS);
    return true;
}

void CTempDlg::SetTimer(int nIDEvent, int msElapse) {
    // A second start under the same identifier replaces the first.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it.value() == nIDEvent) {
            killTimer(it.key());
            m_timers.erase(it);
            break;
        }
    }
    const int id = startTimer(msElapse, Qt::PreciseTimer);
    if (id != 0)
        m_timers.insert(id, nIDEvent);
}

void CTempDlg::KillTimers() {
    for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it)
        killTimer(it.key());
    m_timers.clear();
}

void CTempDlg::OnTimer(int nIDEvent) {
    if (nIDEvent == NOTICE_TIMER)
        done(0);
}

void CTempDlg::timerEvent(QTimerEvent* event) {
    const auto it = m_timers.constFind(event->timerId());
    if (it != m_timers.cend())
        OnTimer(it.value());
    QDialog::timerEvent(event);
}

void CTempDlg::keyPressEvent(QKeyEvent* event) {
    // The box has no button to take Enter, so it ends the box as OK does.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CTempDlg::resizeEvent(QResizeEvent* event) {
    m_pEdge->setGeometry(rect());
    QDialog::resizeEvent(event);
}

void CTempDlg::accept() {
    done(IDOK);
}

void CTempDlg::reject() {
    done(IDCANCEL);
}
