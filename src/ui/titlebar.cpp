// SPDX-License-Identifier: GPL-3.0-or-later
#include "titlebar.h"

#include "texts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace {

// Removes every '&', so a menu text such as "Mi&nimize" becomes "Minimize" for the screen reader
// and the tool tip.
QString WithoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

} // namespace

// The bar is a child of `window` and draws from that window's title, icon, modified flag and
// activation. The event filter installed at the end keeps these in step.
TitleBar::TitleBar(QWidget* window, Language systemLanguage)
    : QWidget(window), m_window(window), m_icon(new QLabel(this)), m_title(new QLabel(this)),
      m_minimise(new QToolButton(this)), m_close(new QToolButton(this)) {
    setObjectName(QStringLiteral("titleBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QHBoxLayout(this);
    const int gap = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    layout->setContentsMargins(gap, 2, 2, 3);
    layout->addWidget(m_icon);
    layout->addWidget(m_title, 1);
    m_title->setObjectName(QStringLiteral("title"));
    // The window's title is its name already; the label says it again only
    // on screen.
    m_title->setAccessibleName(QString());
    m_title->setAlignment(Qt::AlignCenter);
    // A minimum of one pixel lets the layout shrink the title below its text's width. ShowTitle
    // then elides the text to whatever width the label gets.
    m_title->setMinimumWidth(1);
    // These texts come from the system's language, not the interface language, like the window
    // menu they match.
    const std::pair<QToolButton*, TextId> buttons[] = {{m_minimise, TextId::minimize},
                                                       {m_close, TextId::close}};
    for (const auto& [button, text] : buttons) {
        button->setAutoRaise(true);
        // The keyboard has Escape and the window menu; a stop in the tab
        // order here would come before the selectors.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(WithoutMnemonic(LanguageText(text, systemLanguage)));
        // The tool tip reuses the stripped name, so both show the same words.
        button->setToolTip(button->accessibleName());
        layout->addWidget(button);
    }
    m_minimise->setObjectName(QStringLiteral("minimiseButton"));
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_minimise->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton, nullptr, this));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    // The buttons act on the window itself. Close goes through QWidget::close, so the window's
    // close event still runs.
    connect(m_minimise, &QToolButton::clicked, m_window, &QWidget::showMinimized);
    connect(m_close, &QToolButton::clicked, m_window, &QWidget::close);
    // The filter is installed after every child exists, because ShowTitle and the filter's
    // handlers touch the icon and title labels.
    m_window->installEventFilter(this);
    ShowTitle();
}

// For example, "a.dat[*] - X" reads "a.dat* - X" while the window is modified and "a.dat - X"
// otherwise. Every "[*]" in the title is replaced.
QString TitleBar::ShownTitle(const QWidget* window) {
    QString title = window->windowTitle();
    return title.replace(QLatin1String("[*]"),
                         window->isWindowModified() ? QStringLiteral("*") : QString());
}

void TitleBar::ShowTitle() {
    // The icon is as tall as a line of the title's font, so a FontChange resizes it too.
    const int side = m_title->fontMetrics().height();
    m_icon->setPixmap(m_window->windowIcon().pixmap(side, side));
    m_title->setText(
        m_title->fontMetrics().elidedText(ShownTitle(m_window), Qt::ElideRight, m_title->width()));
    // The tool tip always holds the full title, even when the label shows it cut short.
    m_title->setToolTip(ShownTitle(m_window));
    update();
}

// Only events on the watched window are handled. The base call's result is returned, so every
// event still reaches the window.
bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowTitleChange:
        case QEvent::ModifiedChange:
        case QEvent::WindowIconChange:
        case QEvent::FontChange:
            ShowTitle();
            break;
        // Activation changes only the colour of the bottom line, so a repaint is enough.
        case QEvent::ActivationChange:
            update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    // A right press asks for the window menu at the press's screen position. A left press hands
    // the move to the window system; with no native window yet, nothing happens.
    if (event->button() == Qt::RightButton) {
        emit menuRequested(event->globalPosition().toPoint());
    } else if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = m_window->windowHandle())
            handle->startSystemMove();
    }
    // The press is accepted in every case, so it does not travel on to the window.
    event->accept();
}

void TitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ShowTitle();
}

void TitleBar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The active window's bar is marked as window systems mark it.
    QPainter painter(this);
    const bool active = m_window->isActiveWindow();
    // The bottom two pixels use Highlight while the window is active and Mid otherwise.
    // ActivationChange in eventFilter triggers the repaint.
    painter.fillRect(0, height() - 2, width(), 2,
                     palette().color(active ? QPalette::Highlight : QPalette::Mid));
}
