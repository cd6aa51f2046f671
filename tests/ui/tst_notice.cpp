// SPDX-License-Identifier: GPL-3.0-or-later
// The timed notice as a real modal window: its text, its one-second end, the
// early ends by key, and the timers that must not end it.
#include "dialogunits.h"
#include "notice.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <functional>

class TestNotice : public QObject {
    Q_OBJECT

private:
    // Runs `during` on the open notice after `afterMs`, then the notice to its
    // end; returns DoModal's result and the time it took.
    static int RunNotice(CTempDlg& dlg, int afterMs, const std::function<void()>& during,
                         qint64* elapsedMs = nullptr) {
        QTimer::singleShot(afterMs, &dlg, during);
        QElapsedTimer clock;
        clock.start();
        const int result = dlg.DoModal();
        if (elapsedMs)
            *elapsedMs = clock.elapsed();
        return result;
    }

private slots:
    void showsTextAndEndsAfterASecond_data();
    void showsTextAndEndsAfterASecond();
    void enterAndEscEndAtOnce_data();
    void enterAndEscEndAtOnce();
    void closeRequestEndsAsCancel();
    void otherTimersDoNotEndIt();
    void endedEarlyStaysEnded();
    void centredOverItsOwner();
};

void TestNotice::showsTextAndEndsAfterASecond_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("english") << QStringLiteral("Codeplug Loaded");
    QTest::newRow("italian") << QStringLiteral("Impostazioni Caricate");
    QTest::newRow("empty") << QString();
    QTest::newRow("wider than the box")
        << QStringLiteral("A notice text far too long to fit on the one line of the box");
}

void TestNotice::showsTextAndEndsAfterASecond() {
    QFETCH(QString, text);
    CTempDlg dlg(text);
    QSize shownSize;
    bool visible = false, modal = false;
    QString shown;
    qint64 elapsed = 0;
    const int result = RunNotice(
        dlg, 200,
        [&] {
            visible = dlg.isVisible();
            modal = QApplication::activeModalWidget() == &dlg;
            shown = dlg.findChild<QLabel*>(QStringLiteral("noticeText"))->text();
            shownSize = dlg.size();
        },
        &elapsed);

    QVERIFY(visible);
    QVERIFY(modal);
    QCOMPARE(shown, text);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY2(elapsed >= 900 && elapsed < 3000, qPrintable(QString::number(elapsed)));
    QVERIFY(!dlg.isVisible());

    // The box never grows for its text: template size plus the sunken edge.
    const DialogUnits du(dlg.font());
    QCOMPARE(shownSize, du.size(CTempDlg::TEMPLATE_W, CTempDlg::TEMPLATE_H) +
                            QSize(2 * CLIENT_EDGE, 2 * CLIENT_EDGE));
    QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("noticeText"))->height(), du.y(8));
}

void TestNotice::enterAndEscEndAtOnce_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("return") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void TestNotice::enterAndEscEndAtOnce() {
    QFETCH(int, key);
    QFETCH(int, expected);
    CTempDlg dlg(QStringLiteral("Settings Written"));
    qint64 elapsed = 0;
    const int result = RunNotice(
        dlg, 100, [&] { QTest::keyClick(&dlg, Qt::Key(key)); }, &elapsed);
    QCOMPARE(result, expected);
    QVERIFY2(elapsed < 800, qPrintable(QString::number(elapsed)));
}

void TestNotice::closeRequestEndsAsCancel() {
    CTempDlg dlg(QStringLiteral("Codeplug Written"));
    qint64 elapsed = 0;
    const int result = RunNotice(
        dlg, 100, [&] { dlg.close(); }, &elapsed);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY2(elapsed < 800, qPrintable(QString::number(elapsed)));
}

void TestNotice::otherTimersDoNotEndIt() {
    CTempDlg dlg(QStringLiteral("Codeplug Modified"));
    bool openAfterOthers = false;
    qint64 elapsed = 0;
    const int result = RunNotice(
        dlg, 50,
        [&] {
            // A timer of the box's own ticking every 50 ms, and a timer
            // event it never started.
            dlg.startTimer(50);
            QTimerEvent stray(4711);
            QCoreApplication::sendEvent(&dlg, &stray);
            QTimer::singleShot(500, &dlg, [&] { openAfterOthers = dlg.isVisible(); });
        },
        &elapsed);
    QVERIFY(openAfterOthers);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY2(elapsed >= 900 && elapsed < 3000, qPrintable(QString::number(elapsed)));
}

void TestNotice::endedEarlyStaysEnded() {
    // The second that was cut short must not end the box when it is shown
    // again, nor end the next modal loop it runs in.
    CTempDlg dlg(QStringLiteral("Settings Loaded"));
    QCOMPARE(RunNotice(dlg, 100, [&] { QTest::keyClick(&dlg, Qt::Key_Return); }),
             int(QDialog::Accepted));
    qint64 elapsed = 0;
    const int result = RunNotice(
        dlg, 950, [&] { QTest::keyClick(&dlg, Qt::Key_Return); }, &elapsed);
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY2(elapsed >= 900, qPrintable(QString::number(elapsed)));
}

void TestNotice::centredOverItsOwner() {
    QWidget owner;
    owner.setGeometry(100, 120, 500, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    CTempDlg dlg(QStringLiteral("Codeplug Loaded"), &owner);
    QPoint centre;
    bool ownerBlocked = false;
    RunNotice(dlg, 100, [&] {
        centre = dlg.frameGeometry().center();
        ownerBlocked = QApplication::activeModalWidget() == &dlg && dlg.isModal();
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    QVERIFY(ownerBlocked);
    QVERIFY2((centre - owner.frameGeometry().center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
}

QTEST_MAIN(TestNotice)
#include "tst_notice.moc"
