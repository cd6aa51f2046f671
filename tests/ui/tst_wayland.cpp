// SPDX-License-Identifier: GPL-3.0-or-later
// The editor on a Wayland compositor (run by wayland_session.py under
// weston): Move and On Top are greyed with the reason, and the position the
// user stored under X11 survives a start and an exit, by Escape and by a
// close request.
#include "quorveldlg.h"
#include "uitestsupport.h"

#include <QGuiApplication>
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
