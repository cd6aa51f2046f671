// SPDX-License-Identifier: GPL-3.0-or-later
// The editor on a Wayland compositor (run by wayland_session.py under
// weston): Move and On Top are greyed with the reason, the position the
// user stored under X11 survives a start and an exit, by Escape and by a
// close request, no title bar offers Maximise, and the compositor's
// maximised and full-screen states, which it insists on, are taken and left
// again with the unsaved choices kept.
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "titlebar.h"
#include "uitestsupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace uitest;

class TestWayland : public WindowTest {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(UseOwnSettingsFolder(m_settingsDir));
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
    }

    void moveAndOnTopGreyedWithTheReason() {
        Store(QStringLiteral("OnTop"), 1);
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        for (const char* name : {"actionMove", "actionOnTop"}) {
            const QAction* item = Item(dlg, name);
            QVERIFY(item);
            QVERIFY2(!item->isEnabled(), name);
            QVERIFY2(item->toolTip().contains(QLatin1String("Wayland")), name);
            QCOMPARE(item->statusTip(), item->toolTip());
        }
        QVERIFY(WindowMenuOf(dlg)->toolTipsVisible());
        // It cannot stay on top here, so it does not claim to.
        QVERIFY(!OnTopTicked(dlg));
        // The others still work.
        for (const char* name : {"actionMinimize", "actionClose"})
            QVERIFY2(Item(dlg, name)->isEnabled(), name);
    }

    // Qt's own title bar always has a Maximise button; the editor draws its
    // own bar, with Minimise and Close alone.
    void noMaximiseOffered() {
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        // No decoration of Qt's around the window.
        QCOMPARE(dlg.windowHandle()->frameMargins(), QMargins());
        const auto* bar = Child<TitleBar>(dlg, "titleBar");
        QVERIFY(bar && bar->isVisible());
        QStringList buttons;
        for (const QToolButton* button : bar->findChildren<QToolButton*>())
            buttons << button->accessibleName();
        QCOMPARE(buttons, QStringList({QStringLiteral("Minimize"), QStringLiteral("Close")}));
        // The bar's title follows the window's, the unsaved mark included.
        const auto* title = Child<QLabel>(*bar, "title");
        QCOMPARE(title->toolTip(), dlg.windowTitle());
        dlg.setWindowTitle(QStringLiteral("radio.rdt[*] - Quorvel"));
        dlg.setWindowModified(true);
        QTRY_COMPARE(title->toolTip(), QStringLiteral("radio.rdt* - Quorvel"));
        QVERIFY(title->text().startsWith(QLatin1String("radio.rdt")));
    }

    // What Qt's Maximise button sent, and a compositor's own key sends too:
    // the compositor then insists on its size, and a window that keeps its
    // own commits a protocol error, which ends the program.
    void compositorStatesKeepTheChoices_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("about");
        QTest::newRow("maximised") << int(Qt::WindowMaximized) << 1;
        QTest::newRow("full screen") << int(Qt::WindowFullScreen) << 0;
    }
    void compositorStatesKeepTheChoices() {
        QFETCH(int, state);
        QFETCH(int, about);
        ScriptedDialogs script;
        QVERIFY(WriteFile(Path(QStringLiteral("radio.rdt")), MakeCodeplug({1, 2, 3, 4})));
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.LoadCodeplug(Path(QStringLiteral("radio.rdt")).toStdString()));
        Selector(dlg, Slot::TopLong)->setCurrentIndex(7);
        QVERIFY(dlg.isWindowModified());
        const QSize own = dlg.size();
        QSize largest = own;
        struct Watch : QObject {
            QSize* largest;
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Resize)
                    *largest = largest->expandedTo(static_cast<QWidget*>(watched)->size());
                return false;
            }
        } watch;
        watch.largest = &largest;
        dlg.installEventFilter(&watch);
        dlg.windowHandle()->setWindowStates(Qt::WindowStates(state));
        // The compositor's size was taken, then the window's own is back.
        QTRY_VERIFY2(
            largest.width() > own.width() && largest.height() > own.height(),
            qPrintable(QStringLiteral("%1x%2").arg(largest.width()).arg(largest.height())));
        QTRY_COMPARE(dlg.size(), own);
        QVERIFY(!(dlg.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)));
        QTRY_COMPARE(script.nAbout, about);
        // Still running, with the choice unsaved.
        QVERIFY(dlg.isVisible());
        QCOMPARE(Selector(dlg, Slot::TopLong)->currentIndex(), 7);
        QVERIFY(dlg.isWindowModified());
        script.unsavedAnswers << Prompts::UnsavedAnswer::discard;
        dlg.close();
        QTRY_VERIFY(!dlg.isVisible());
    }

    void storedPositionSurvives_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("escape") << true;
        QTest::newRow("close request") << false;
    }
    void storedPositionSurvives() {
        QFETCH(bool, byEscape);
        Store(QStringLiteral("X"), 338);
        Store(QStringLiteral("Y"), 282);
        Store(QStringLiteral("OnTop"), 1);
        Store(QStringLiteral("Language"), 0);
        {
            CQuorvelDlg dlg;
            dlg.Create();
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QVERIFY(Choose(dlg, "actionItalian"));
            if (byEscape)
                QTest::keyClick(&dlg, Qt::Key_Escape);
            else
                dlg.close();
            QTRY_VERIFY(!dlg.isVisible());
        }
        // The user's place under X11 is kept; the rest is written as ever.
        QCOMPARE(Stored(QStringLiteral("X")).toInt(), 338);
        QCOMPARE(Stored(QStringLiteral("Y")).toInt(), 282);
        QCOMPARE(Stored(QStringLiteral("Language")).toInt(), 1);
        QCOMPARE(Stored(QStringLiteral("OnTop")).toInt(), 1);
    }

    // Without a stored place there is nothing to keep, and none is made up.
    void noPositionInvented() {
        QSettings().remove(QStringLiteral("Settings"));
        {
            CQuorvelDlg dlg;
            dlg.Create();
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QTest::keyClick(&dlg, Qt::Key_Escape);
            QTRY_VERIFY(!dlg.isVisible());
        }
        const QStringList keys = StoredKeys();
        QVERIFY2(!keys.contains(QLatin1String("X")) && !keys.contains(QLatin1String("Y")),
                 qPrintable(keys.join(QLatin1Char(' '))));
        QVERIFY(keys.contains(QLatin1String("Language")));
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
