// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: its zoom frames, which endings animate, the web address on
// a double-click or the keyboard, and its colours under any palette.
#include "aboutdlg.h"
#include "dialogunits.h"
#include "notice.h"
#include "uitestsupport.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// The box's controls, by name.
QLabel* Title(const CAboutDlg& dlg) {
    return dlg.findChild<QLabel*>(QStringLiteral("title"));
}
QLabel* Icon(const CAboutDlg& dlg) {
    return dlg.findChild<QLabel*>(QStringLiteral("icon"));
}
QLabel* Link(const CAboutDlg& dlg) {
    return dlg.findChild<QLabel*>(QStringLiteral("webLink"));
}
QPushButton* OkButton(const CAboutDlg& dlg) {
    return dlg.findChild<QPushButton*>(QStringLiteral("okButton"));
}

// Records every size the animations give the box, and where it stood.
class RecordingAboutDlg : public CAboutDlg {
public:
    using CAboutDlg::CAboutDlg;
    std::vector<QSize> sizes;
    std::vector<QPoint> positions;

protected:
    void SetWindowSize(const QSize& size) override {
        sizes.push_back(size);
        positions.push_back(pos());
        CAboutDlg::SetWindowSize(size);
    }
};

// Counts the paints of the widget it watches, before the widget's own
// handling of them.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the box modally and calls `during` once it has zoomed in and
// handled what the last frame posted.
int RunAbout(CAboutDlg& dlg, const std::function<void()>& during) {
    QTimer::singleShot(0, &dlg, [&dlg, during] {
        // The zoom-in starts as the box shows and runs from the event loop.
        const bool zoomed = QTest::qWaitFor([&] { return dlg.HasZoomedIn(); }, 5000) &&
                            uitest::HandledPostedEvents();
        if (!zoomed) {
            dlg.done(-1);
            QFAIL("the About box never zoomed in");
        }
        during();
    });
    return dlg.DoModal();
}

std::vector<QSize> Sizes(const std::vector<int>& widths, const std::vector<int>& heights) {
    std::vector<QSize> sizes;
    for (size_t i = 0; i < widths.size() && i < heights.size(); ++i)
        sizes.emplace_back(widths[i], heights[i]);
    return sizes;
}

} // namespace

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void templateContents();
    void zoomFramesOf250x100();
    void zoomInOnFirstPaintOnly();
    void okAndEnterZoomOut_data();
    void okAndEnterZoomOut();
    void okWhileGrowingWaitsForTheFullSize();
    void escAndCloseEndAtOnce_data();
    void escAndCloseEndAtOnce();
    void doubleClickOpensTheAddress();
    void unopenableAddressIsNotReported();
    void coloursReadableUnderAnyPalette_data();
    void coloursReadableUnderAnyPalette();
    void addressReachedByKeyboard();
};

void TestAbout::initTestCase() {}

void TestAbout::templateContents() {
    CAboutDlg dlg;
    QCOMPARE(Title(dlg)->text(), QStringLiteral("Olmivar  -  Kelvara 1.00  -  2019"));
    const QString address = Link(dlg)->text();
    QVERIFY(!address.isEmpty());
    QVERIFY2(!address.contains(QStringLiteral("://")), qPrintable(address));
    const QPixmap icon = Icon(dlg)->pixmap();
    QCOMPARE(icon.size(), QSize(32, 32));
    // The scalable source travels with the 32 x 32 image.
    QVERIFY(QFile::exists(QStringLiteral(":/icons/quorvel.svg")));
    QVERIFY(OkButton(dlg)->isDefault());

    const DialogUnits du(dlg.font());
    QCOMPARE(dlg.size(), du.size(CAboutDlg::TEMPLATE_W, CAboutDlg::TEMPLATE_H) +
                             QSize(2 * CLIENT_EDGE, 2 * CLIENT_EDGE));
}

void TestAbout::zoomFramesOf250x100() {
    const QSize full(250, 100);

    std::vector<QSize> in;
    for (int k = 0; k < 25; ++k)
        in.emplace_back(10 * k, 4 * k);
    QCOMPARE(ZoomInFrames(full), in);

    // The single-precision counter makes the late frames a pixel smaller.
    const std::vector<QSize> out =
        Sizes({250, 240, 230, 220, 210, 200, 190, 180, 170, 160, 150, 140, 130,
               120, 110, 100, 90,  79,  69,  59,  49,  39,  29,  19,  9},
              {100, 96, 92, 88, 84, 80, 76, 72, 68, 64, 60, 56, 52,
               48,  44, 40, 36, 31, 27, 23, 19, 15, 11, 7,  3});
    QCOMPARE(out.size(), size_t(25));
    QCOMPARE(ZoomOutFrames(full), out);
}

void TestAbout::zoomInOnFirstPaintOnly() {
    RecordingAboutDlg dlg;
    const QSize full = dlg.size();
    std::vector<QSize> zoomIn;
    std::vector<QSize> afterRepaint;
    bool zoomedIn = false;
    bool repainted = false;
    bool zoomingAgain = true;
    PaintCounter counter;
    dlg.installEventFilter(&counter);
    const int result = RunAbout(dlg, [&] {
        zoomIn = dlg.sizes;
        zoomedIn = dlg.HasZoomedIn();
        dlg.repaint();
        const int painted = counter.paints;
        dlg.update();
        // A zoom would start in a paint: once the paint that update() asks
        // for has run, and what it posted, none has started.
        repainted = QTest::qWaitFor([&] { return counter.paints > painted; }, 5000) &&
                    uitest::HandledPostedEvents();
        zoomingAgain = dlg.IsZooming();
        afterRepaint = dlg.sizes;
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });

    std::vector<QSize> expected = ZoomInFrames(full);
    expected.push_back(full);
    QCOMPARE(zoomIn, expected);
    QVERIFY(zoomedIn);
    QVERIFY(repainted);
    QVERIFY(!zoomingAgain);
    QCOMPARE(afterRepaint, expected);
    QCOMPARE(result, int(QDialog::Rejected));
    // Anchored at the top-left corner where the centring put it.
    for (const QPoint& p : dlg.positions)
        QCOMPARE(p, dlg.positions.front());
}

void TestAbout::okAndEnterZoomOut_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("click on OK") << false;
    QTest::newRow("enter") << true;
}

void TestAbout::okAndEnterZoomOut() {
    QFETCH(bool, byKey);
    RecordingAboutDlg dlg;
    const QSize full = dlg.size();
    QElapsedTimer clock;
    QWidget* focus = nullptr;
    bool zoomingAfterClick = false;
    const int result = RunAbout(dlg, [&] {
        focus = dlg.focusWidget();
        dlg.sizes.clear();
        clock.start();
        if (byKey)
            QTest::keyClick(focus ? focus : &dlg, Qt::Key_Return);
        else
            QTest::mouseClick(OkButton(dlg), Qt::LeftButton);
        // The zoom-out runs from the event loop: the box is still open.
        zoomingAfterClick = dlg.IsZooming() && dlg.isVisible();
    });
    const qint64 endMs = clock.elapsed();
    QCOMPARE(focus, OkButton(dlg));
    QVERIFY(zoomingAfterClick);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(dlg.sizes, ZoomOutFrames(full));
    // Every frame stays on screen for its time before the box ends.
    QVERIFY2(endMs >= 25 * CAboutDlg::FRAME_MS, qPrintable(QString::number(endMs)));
}

void TestAbout::okWhileGrowingWaitsForTheFullSize() {
    RecordingAboutDlg dlg;
    const QSize full = dlg.size();
    QTimer::singleShot(0, &dlg, [&] {
        QVERIFY(QTest::qWaitFor([&] { return dlg.sizes.size() >= 3; }, 5000));
        QTest::keyClick(OkButton(dlg), Qt::Key_Return);
    });
    QCOMPARE(dlg.DoModal(), int(QDialog::Accepted));
    std::vector<QSize> expected = ZoomInFrames(full);
    expected.push_back(full);
    for (const QSize& size : ZoomOutFrames(full))
        expected.push_back(size);
    QCOMPARE(dlg.sizes, expected);
}

void TestAbout::escAndCloseEndAtOnce_data() {
    QTest::addColumn<bool>("byClose");
    QTest::newRow("escape") << false;
    QTest::newRow("close request") << true;
}

void TestAbout::escAndCloseEndAtOnce() {
    QFETCH(bool, byClose);
    RecordingAboutDlg dlg;
    const int result = RunAbout(dlg, [&] {
        dlg.sizes.clear();
        if (byClose)
            dlg.close();
        else
            QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(dlg.sizes.empty());
}

void TestAbout::doubleClickOpensTheAddress() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    CAboutDlg dlg;
    bool openAfter = false;
    int afterSingle = -1;
    RunAbout(dlg, [&] {
        QLabel* link = Link(dlg);
        QTest::mouseClick(link, Qt::LeftButton);
        afterSingle = int(catcher.urls.size());
        QTest::mouseDClick(link, Qt::LeftButton);
        openAfter = dlg.isVisible();
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QCOMPARE(afterSingle, 0);
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.front().toString(), QStringLiteral("https://") + Link(dlg)->text());
    QVERIFY(openAfter);
}

void TestAbout::unopenableAddressIsNotReported() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("needs a platform that cannot open web addresses");
    CAboutDlg dlg;
    // The offscreen platform refuses the address and says so on the log;
    // that message also shows the exact address asked for.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(
                                           QStringLiteral("https://") + Link(dlg)->text())));
    bool openAfter = false;
    int otherWindows = -1;
    RunAbout(dlg, [&] {
        QTest::mouseDClick(Link(dlg), Qt::LeftButton);
        // What the click set off has run once the calls it queued have.
        openAfter = uitest::HandledPostedEvents() && dlg.isVisible();
        otherWindows = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            otherWindows += (w != &dlg && w->isVisible()) ? 1 : 0;
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    QVERIFY(openAfter);
    QCOMPARE(otherWindows, 0);
}

void TestAbout::coloursReadableUnderAnyPalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light system palette") << false;
    QTest::newRow("dark system palette") << true;
}

void TestAbout::coloursReadableUnderAnyPalette() {
    QFETCH(bool, dark);
    const QPalette system = QApplication::palette();
    if (dark) {
        // White text on dark grey, as dark themes have it.
        QPalette palette(QColor(53, 53, 53));
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, Qt::white);
        palette.setColor(QPalette::Base, QColor(35, 35, 35));
        QApplication::setPalette(palette);
    }
    const QPalette shown = QApplication::palette();
    CAboutDlg dlg;
    RunAbout(dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    QApplication::setPalette(system);

    QCOMPARE(dlg.palette().color(QPalette::Window), LIGHT_BLUE);
    QVERIFY(dlg.autoFillBackground());
    const QPalette title = Title(dlg)->palette();
    QCOMPARE(title.color(QPalette::Window), LIGHT_BLUE);
    QVERIFY2(ContrastRatio(title.color(QPalette::WindowText), LIGHT_BLUE) >= 4.5,
             qPrintable(title.color(QPalette::WindowText).name()));
    const QPalette link = Link(dlg)->palette();
    QCOMPARE(link.color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(ContrastRatio(link.color(QPalette::WindowText), link.color(QPalette::Window)) >= 4.5);
    // The button keeps the system's own colours, which go together.
    const QPalette button = OkButton(dlg)->palette();
    QCOMPARE(button.color(QPalette::Button), shown.color(QPalette::Button));
    QCOMPARE(button.color(QPalette::ButtonText), shown.color(QPalette::ButtonText));
}

void TestAbout::addressReachedByKeyboard() {
    CAboutDlg dlg;
    QCOMPARE(Title(dlg)->accessibleName(), Title(dlg)->text());
    QCOMPARE(Link(dlg)->accessibleName(), Link(dlg)->text());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    bool focused = false;
    bool openAfter = false;
    RunAbout(dlg, [&] {
        // From OK, Tab reaches the address; Enter and Space open it, and
        // the box stays open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focused = QApplication::focusWidget() == Link(dlg);
        QTest::keyClick(Link(dlg), Qt::Key_Return);
        QTest::keyClick(Link(dlg), Qt::Key_Space);
        openAfter = dlg.isVisible();
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QVERIFY(focused);
    QVERIFY(openAfter);
    const QUrl address(QStringLiteral("https://") + Link(dlg)->text());
    QCOMPARE(catcher.urls, (QList<QUrl>{address, address}));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
