// SPDX-License-Identifier: GPL-3.0-or-later
// On a real X server with a window manager (Xvfb and openbox, started
// here): the About box's zoom as it reaches the screen, frame by frame, with
// nothing of an earlier frame left behind, and the editor placed with its
// window frame counted. Skipped where Xvfb is not installed.
#include "aboutdlg.h"
#include "quorveldlg.h"
#include "uitestsupport.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace uitest;

namespace {

QString s_skipReason;
pid_t s_xvfb = 0;
pid_t s_windowManager = 0;

// Nothing in the box has this colour, so every pixel of it on screen is the
// owner showing through.
const QColor OWNER_COLOUR(200, 40, 120);

pid_t Spawn(const QByteArray& program, const QList<QByteArray>& args, int keepFd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Gone with the test, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.constData()));
        for (const QByteArray& arg : args)
            argv.push_back(const_cast<char*>(arg.constData()));
        argv.push_back(nullptr);
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd)
                close(fd);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void StopChildren() {
    for (pid_t* pid : {&s_windowManager, &s_xvfb}) {
        if (*pid > 0) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
            *pid = 0;
        }
    }
}

bool WindowManagerNamed() {
    FILE* xprop = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (!xprop)
        return false;
    QByteArray out;
    char buffer[256];
    while (size_t got = fread(buffer, 1, sizeof buffer, xprop))
        out.append(buffer, qsizetype(got));
    pclose(xprop);
    return out.contains("_NET_SUPPORTING_WM_CHECK(WINDOW)");
}

// Openbox, once it manages the screen: it names itself on the root window.
// Now and then it cannot open a display that has just told its number while
// other servers start beside it, and quits at once; it is started again.
void StartWindowManager() {
    const bool canAsk = !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        s_windowManager = Spawn("openbox", {});
        if (!canAsk)
            return;
        for (int waited = 0; waited < 20000; waited += 50) {
            if (WindowManagerNamed())
                return;
            int status = 0;
            if (waitpid(s_windowManager, &status, WNOHANG) == s_windowManager) {
                s_windowManager = 0;
                std::fprintf(stderr, "openbox quit on attempt %d\n", attempt);
                break;
            }
            usleep(50 * 1000);
        }
        if (s_windowManager != 0)
            return; // still running: the checks that follow say what is wrong
    }
}

// A private X server on the first free display, with openbox on it.
void StartDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        s_skipReason = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        s_skipReason = QStringLiteral("no pipe for Xvfb");
        return;
    }
    s_xvfb = Spawn(xvfb.toLocal8Bit(),
                   {"-displayfd", QByteArray::number(fds[1]), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp"},
                   fds[1]);
    close(fds[1]);
    QByteArray display;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        display.append(c);
    close(fds[0]);
    if (display.isEmpty()) {
        StopChildren();
        s_skipReason = QStringLiteral("Xvfb did not start");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::atexit(StopChildren);
    StartWindowManager();
}

bool IsOwner(QRgb pixel) {
    return (pixel & 0xFFFFFF) == (OWNER_COLOUR.rgb() & 0xFFFFFF);
}

// The box as the screen shows it: the bounding rectangle of everything that
// is not the owner. Empty when only the owner shows.
QRect BoxOnScreen(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!IsOwner(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Owner pixels inside that rectangle: the outline or a piece of an earlier,
// larger frame left standing, or a part of the box not drawn.
int HolesIn(const QImage& image, const QRect& box) {
    int holes = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            holes += IsOwner(image.pixel(x, y)) ? 1 : 0;
    }
    return holes;
}

// Pixels of `box` on screen that differ from what the box draws at that
// size: a part grown but not drawn yet, or one left from an earlier frame.
// The OK button is left out: it lights up under the mouse that clicks it.
int UndrawnPixels(const QImage& image, const QRect& box, const QImage& drawn, const QRect& button) {
    if (drawn.size() != box.size())
        return box.width() * box.height();
    int undrawn = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (button.contains(x, y))
                continue;
            undrawn += (image.pixel(box.topLeft() + QPoint(x, y)) & 0xFFFFFF) !=
                               (drawn.pixel(x, y) & 0xFFFFFF)
                           ? 1
                           : 0;
        }
    }
    return undrawn;
}

// Looks at the screen just before each next frame replaces the one shown.
class WatchedAboutDlg : public CAboutDlg {
public:
    using CAboutDlg::CAboutDlg;

    QRect area;                 // screen area watched: the full box and a margin
    QList<QSize> shown;         // box sizes found on screen, in order
    QList<QRect> stale;         // screens that did not come clean
    QList<QList<QRgb>> corners; // the edge where no control reaches it
    int settled = 0;            // screens that needed more than their 10 ms
    QString framesDir;          // where to keep the grabs, when set

    // The screen must show the box exactly as it draws itself, anchored
    // where it stands, and the owner everywhere else.
    void CheckScreen() {
        const QPoint anchor = pos() - area.topLeft();
        QImage image;
        QRect box;
        bool clean = false;
        QElapsedTimer clock;
        clock.start();
        // A hole may be an exposure still on its way; one that remains is
        // stale drawing.
        for (;;) {
            image =
                screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
            box = BoxOnScreen(image);
            clean =
                !box.isEmpty() && box.topLeft() == anchor && HolesIn(image, box) == 0 &&
                UndrawnPixels(image, box, grab().toImage(),
                              findChild<QPushButton*>(QStringLiteral("okButton"))->geometry()) == 0;
            if (clean || clock.elapsed() > 300)
                break;
            ++settled;
            QTest::qWait(5);
        }
        if (!framesDir.isEmpty())
            image.save(QStringLiteral("%1/frame-%2.png")
                           .arg(framesDir)
                           .arg(shown.size() + stale.size(), 2, 10, QLatin1Char('0')));
        if (clean) {
            shown.append(box.size());
            corners.append({image.pixel(box.topLeft()), image.pixel(box.topRight() + QPoint(0, 1)),
                            image.pixel(box.bottomLeft() + QPoint(1, 0))});
        } else
            stale.append(box);
    }

protected:
    void SetWindowSize(const QSize& size) override {
        // The first two frames (no size, and one step) are left out: openbox
        // places a window that maps as small as that by its own rules, a
        // pixel off, until the next frame gives the corner again.
        const QSize full = this->full.isValid() ? this->full : (this->full = this->size());
        if (requested.width() * 25 >= 2 * full.width() && requested.height() > 1)
            CheckScreen();
        requested = size;
        CAboutDlg::SetWindowSize(size);
    }

private:
    QSize requested;
    QSize full;
};

// True when `seen` runs through `frames` in order, each size one of them
// (a frame may show twice while the window manager catches up, or be
// passed over), and takes at least `least` different sizes.
bool FollowsFrames(const QList<QSize>& seen, const QList<QSize>& frames, int least) {
    qsizetype at = 0;
    QList<QSize> distinct;
    for (const QSize& size : seen) {
        while (at < frames.size() && frames[at] != size)
            ++at;
        if (at == frames.size())
            return false;
        if (!distinct.contains(size))
            distinct.append(size);
    }
    return distinct.size() >= least;
}

QString Sizes(const QList<QSize>& sizes) {
    QStringList texts;
    for (const QSize& size : sizes)
        texts << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    return texts.join(QLatin1Char(' '));
}

} // namespace

class TestXvfbFrames : public QObject {
    Q_OBJECT
public:
    static void initMain() {
        StartDisplay();
        qputenv("LC_ALL", "en_US.UTF-8");
    }

private:
    QTemporaryDir m_settingsDir;

    // An owner window of one flat colour, framed by the window manager.
    static void ShowOwner(QWidget& owner) {
        QPalette palette = owner.palette();
        palette.setColor(QPalette::Window, OWNER_COLOUR);
        owner.setPalette(palette);
        owner.setAutoFillBackground(true);
        owner.setGeometry(150, 120, 640, 420);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner, 20000));
        // Framed: the window manager has put its frame around it.
        QTRY_VERIFY_WITH_TIMEOUT(owner.windowHandle()->frameMargins().top() > 0, 10000);
    }

private slots:
    void initTestCase() {
        if (!s_skipReason.isEmpty())
            QSKIP(qPrintable(s_skipReason));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Olmivar"));
        QVERIFY(UseOwnSettingsFolder(m_settingsDir));
        // The window manager has just been started: wait until it frames a
        // window, so that none of the tests meets it half way through its
        // start. A window mapped while it starts up can be lost to it, so the
        // probe is shown again until one is framed.
        bool framed = false;
        for (int attempt = 0; attempt < 6 && !framed; ++attempt) {
            QWidget probe;
            probe.setGeometry(10, 10, 50, 50);
            probe.show();
            framed = QTest::qWaitForWindowExposed(&probe, 5000) &&
                     QTest::qWaitFor([&] { return probe.windowHandle()->frameMargins().top() > 0; },
                                     5000);
        }
        QVERIFY2(framed, "the window manager never framed a window");
    }

    void cleanupTestCase() { StopChildren(); }

    void aboutBoxZoomsOnScreen() {
        QWidget owner;
        ShowOwner(owner);
        WatchedAboutDlg dlg(&owner);
        dlg.framesDir = qEnvironmentVariable("QUORVEL_FRAMES_DIR");
        const QSize full = dlg.size();
        qsizetype zoomInScreens = -1;
        QTimer::singleShot(0, &dlg, [&] {
            if (!QTest::qWaitFor([&] { return dlg.HasZoomedIn(); }, 10000))
                return dlg.done(-1);
            // The full box that ends the zoom-in has no next frame to look
            // at it; look here, once its paint has been posted and handled.
            if (!HandledPostedEvents())
                return dlg.done(-1);
            dlg.CheckScreen();
            zoomInScreens = dlg.shown.size();
            QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("okButton")),
                              Qt::LeftButton);
        });
        // Where the centring puts the box, with a margin all round.
        CenterBoxOverOwner(&dlg, &owner);
        dlg.area = QRect(dlg.pos() - QPoint(8, 8), full + QSize(16, 16));
        QCOMPARE(dlg.DoModal(), int(QDialog::Accepted));

        QVERIFY2(dlg.stale.isEmpty(),
                 qPrintable(QStringLiteral("%1 screen(s) with stale drawing, the first around "
                                           "%2x%3 at %4,%5")
                                .arg(dlg.stale.size())
                                .arg(dlg.stale.value(0).width())
                                .arg(dlg.stale.value(0).height())
                                .arg(dlg.stale.value(0).x())
                                .arg(dlg.stale.value(0).y())));
        QVERIFY(zoomInScreens > 0);

        // The zoom-in grows through its frames to the full box...
        const std::vector<QSize> inFrames = ZoomInFrames(full);
        QList<QSize> in(inFrames.begin(), inFrames.end());
        in.append(full);
        const QList<QSize> growing = dlg.shown.mid(0, zoomInScreens);
        QVERIFY2(FollowsFrames(growing, in, 20), qPrintable(Sizes(growing)));
        QCOMPARE(growing.last(), full);

        // ... and the zoom-out shrinks through its frames.
        const std::vector<QSize> outFrames = ZoomOutFrames(full);
        const QList<QSize> out(outFrames.begin(), outFrames.end());
        const QList<QSize> shrinking = dlg.shown.mid(zoomInScreens);
        QVERIFY2(FollowsFrames(shrinking, out, 20), qPrintable(Sizes(shrinking)));

        // The sunken edge goes round every frame, as round the full box.
        const QList<QRgb> edge = dlg.corners[zoomInScreens - 1];
        for (qsizetype i = 0; i < dlg.corners.size(); ++i) {
            QVERIFY2(dlg.corners[i] == edge,
                     qPrintable(QStringLiteral("no edge round the %1x%2 frame")
                                    .arg(dlg.shown[i].width())
                                    .arg(dlg.shown[i].height())));
        }

        // Once the box is gone, nothing of it remains over the owner.
        QTRY_VERIFY_WITH_TIMEOUT(BoxOnScreen(owner.screen()
                                                 ->grabWindow(0, dlg.area.x(), dlg.area.y(),
                                                              dlg.area.width(), dlg.area.height())
                                                 .toImage())
                                     .isEmpty(),
                                 2000);
        qInfo("%d screens checked, %d of them looked at again after their 10 ms",
              int(dlg.shown.size()), dlg.settled);
    }

    void editorPlacedWithItsFrame_data() {
        QTest::addColumn<QVariant>("x");
        QTest::addColumn<QVariant>("y");
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QTest::newRow("first start, centred") << QVariant() << QVariant();
        QTest::newRow("remembered off the right edge")
            << QVariant(screen.width() - 1) << QVariant(40);
        QTest::newRow("remembered off the bottom edge")
            << QVariant(40) << QVariant(screen.height() - 1);
    }

    void editorPlacedWithItsFrame() {
        QFETCH(QVariant, x);
        QFETCH(QVariant, y);
        QSettings().clear();
        if (x.isValid()) {
            Store("X", x);
            Store("Y", y);
        }
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.windowHandle()->frameMargins().top() > 0, 10000);
        const QRect work = dlg.screen()->availableGeometry();
        // The frame's final place once the window manager has framed it.
        QTRY_VERIFY_WITH_TIMEOUT(work.contains(dlg.frameGeometry()), 2000);
        const QRect frame = dlg.frameGeometry();
        if (!x.isValid()) {
            QTRY_VERIFY2_WITH_TIMEOUT(
                qAbs(dlg.frameGeometry().center().y() - work.center().y()) <= 1 &&
                    qAbs(dlg.frameGeometry().center().x() - work.center().x()) <= 1,
                qPrintable(QStringLiteral("frame at %1,%2 %3x%4")
                               .arg(frame.x())
                               .arg(frame.y())
                               .arg(frame.width())
                               .arg(frame.height())),
                2000);
        } else {
            // Pulled back just far enough.
            QVERIFY(frame.right() == work.right() || frame.bottom() == work.bottom());
        }
        dlg.reject();
    }
};

// Without an X server every case would skip: the program says so to CTest.
int main(int argc, char** argv) {
    TestXvfbFrames::initMain();
    if (!s_skipReason.isEmpty()) {
        std::printf("SKIP   : TestXvfbFrames: %s\n", qPrintable(s_skipReason));
        return fixture::MissingNeedExitCode();
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestXvfbFrames test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "xvfb_frames.moc"
