// SPDX-License-Identifier: GPL-3.0-or-later
// The editor as a desktop program: Alt and the wheel never change a
// selector behind the user's back, the standard shortcuts, a file named on
// the command line, drag feedback over the two drop targets, and the height
// of an open selector list.
#include "dialogunits.h"
#include "maindialogtemplate.h"
#include "mainmenu.h"
#include "prompts.h"
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "selector.h"
#include "uitestsupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardPaths>
#include <QWheelEvent>
#include <QtTest>

using namespace uitest;

namespace {

int RowNamed(const char* english) {
    for (int row = 0; row < FUNCTION_COUNT; ++row) {
        if (qstrcmp(FunctionName(row, Language::English), english) == 0)
            return row;
    }
    return -1;
}

QList<int> Positions(const CQuorvelDlg& dlg) {
    QList<int> positions;
    for (Slot slot : SLOT_ORDER)
        positions << Selector(dlg, slot)->currentIndex();
    return positions;
}

QString CodeplugName(const CQuorvelDlg& dlg) {
    return qobject_cast<QLabel*>(Child(dlg, "codeplugName"))->text();
}

// Sends a drag that enters at `enterAt` and moves to `moveAt` (dialog
// coordinates), the way the window system delivers one to the window.
struct DragAnswer {
    bool accepted;
    Qt::DropAction action;
};
DragAnswer Drag(CQuorvelDlg& dlg, const QPoint& enterAt, const QPoint& moveAt,
                const QList<QUrl>& urls,
                Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(enterAt, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &enter);
    QDragMoveEvent move(moveAt, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    // The source proposes a move; the window decides.
    move.setDropAction(offered & Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction);
    if (enter.isAccepted())
        move.accept();
    else
        move.ignore();
    QApplication::sendEvent(&dlg, &move);
    return {move.isAccepted(), move.dropAction()};
}

QPoint CentreOf(const CQuorvelDlg& dlg, int nID) {
    const QWidget* control = Control(dlg, nID);
    return control->mapTo(&dlg, control->rect().center());
}

} // namespace

class TestDesktop : public WindowTest {
    Q_OBJECT

private:
    // A window shown, active, with the first selector focused.
    static void ShowActive(CQuorvelDlg& dlg) {
        dlg.Create();
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        Selector(dlg, Slot::TopShort)->setFocus();
        QTRY_VERIFY(Selector(dlg, Slot::TopShort)->hasFocus());
    }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Olmivar"));
        QVERIFY(UseOwnSettingsFolder(m_settingsDir));
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteFile(Path("radio.rdt"), MakeCodeplug({0x05, 0x0D, 0x58, 0x00})));
        QVERIFY(WriteFile(Path("buttons.dat"), QByteArray("\x01\x02\x03\x04", 4)));
        QVERIFY(WriteFile(Path("four-bytes.rdt"), QByteArray("\x01\x02\x03\x04", 4)));
        QVERIFY(WriteFile(Path("short.rdt"), QByteArray(1000, '\x05')));
        QVERIFY(RowNamed("Lone Work On/Off") > 0);
    }

    void init() { QSettings().clear(); }
    void cleanup() {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    void altKeysNeverChangeASelector_data() {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("menuOpened"); // a popup's title, or empty
        QTest::addColumn<bool>("changes");
        QTest::addColumn<bool>("listOpens");
        const int alt = int(Qt::AltModifier);
        // Without Alt the letter picks an entry: the keys do reach it.
        QTest::newRow("L alone, focused") << true << int(Qt::Key_L) << 0 << "" << true << false;
        QTest::newRow("Alt+L, focused")
            << true << int(Qt::Key_L) << alt << "&Language" << false << false;
        QTest::newRow("Alt+F, focused")
            << true << int(Qt::Key_F) << alt << "&File" << false << false;
        QTest::newRow("Alt+M, focused, no mnemonic")
            << true << int(Qt::Key_M) << alt << "" << false << false;
        // Alt+Down opens the list, as Qt's and GTK's combo boxes do; Alt+Up
        // with the list closed does nothing (Qt's would move up).
        QTest::newRow("Alt+Down, focused")
            << true << int(Qt::Key_Down) << alt << "" << false << true;
        QTest::newRow("Alt+Up, focused") << true << int(Qt::Key_Up) << alt << "" << false << false;
        QTest::newRow("Alt+L, unfocused")
            << false << int(Qt::Key_L) << alt << "&Language" << false << false;
        QTest::newRow("Alt+M, unfocused") << false << int(Qt::Key_M) << alt << "" << false << false;
    }

    void altKeysNeverChangeASelector() {
        QFETCH(bool, focused);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, menuOpened);
        QFETCH(bool, changes);
        QFETCH(bool, listOpens);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        ShowActive(dlg);
        QComboBox* target =
            focused ? Selector(dlg, Slot::TopShort) : Selector(dlg, Slot::BottomLong);

        // The key goes where the window system sends it: the focus widget.
        QTest::keyClick(dlg.focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (!focused)
            QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QCOMPARE(target->currentIndex(), changes ? RowNamed("Lone Work On/Off") : 0);
        if (!changes)
            QCOMPARE(Positions(dlg), (QList<int>{0, 0, 0, 0}));
        QCOMPARE(target->view()->isVisible(), listOpens);
        QWidget* popup = QApplication::activePopupWidget();
        if (menuOpened.isEmpty()) {
            QVERIFY(!popup || popup == target->view()->window());
        } else {
            QVERIFY(popup);
            QCOMPARE(qobject_cast<QMenu*>(popup)->title(), menuOpened);
        }
    }

    void altArrowsOpenAndCloseTheList_data() {
        QTest::addColumn<int>("closingKey");
        QTest::newRow("Alt+Up") << int(Qt::Key_Up);
        QTest::newRow("Alt+Down") << int(Qt::Key_Down);
    }

    void altArrowsOpenAndCloseTheList() {
        QFETCH(int, closingKey);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        ShowActive(dlg);
        QComboBox* target = Selector(dlg, Slot::TopShort);
        QTest::keyClick(target, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(target->view()->isVisible());
        // In the open list the arrows move the highlight only; the Alt
        // arrow closes it and the entry stays as it was.
        QTest::keyClick(target->view(), Qt::Key_Down);
        QTest::keyClick(target->view(), Qt::Key_Down);
        QCOMPARE(target->view()->currentIndex().row(), 2);
        QTest::keyClick(target->view(), Qt::Key(closingKey), Qt::AltModifier);
        QTRY_VERIFY(!target->view()->isVisible());
        QCOMPARE(Positions(dlg), (QList<int>{0, 0, 0, 0}));
        QVERIFY(target->hasFocus());
        QVERIFY(!dlg.isWindowModified());
    }

    void wheelOnlyTurnsAFocusedSelector_data() {
        QTest::addColumn<bool>("focused");
        QTest::newRow("focused") << true;
        QTest::newRow("unfocused") << false;
    }

    void wheelOnlyTurnsAFocusedSelector() {
        QFETCH(bool, focused);
        CQuorvelDlg dlg;
        ShowActive(dlg);
        QComboBox* target = focused ? Selector(dlg, Slot::TopShort) : Selector(dlg, Slot::TopLong);
        const QPointF at = target->rect().center();
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);

        QCOMPARE(target->currentIndex(), focused ? 1 : 0);
        // Nor does the wheel take the focus for a next turn.
        QCOMPARE(target->hasFocus(), focused);
        QVERIFY(Selector(dlg, Slot::TopShort)->hasFocus());
    }

    void shortcutsAreTheStandardKeys_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 0;
        QTest::newRow("Italian") << 1;
    }

    void shortcutsAreTheStandardKeys() {
        QFETCH(int, language);
        Store("Language", language);
        CQuorvelDlg dlg;
        dlg.Create();
        const struct {
            const char* item;
            QKeySequence::StandardKey standard;
            MenuKey key;
        } expected[] = {{"actionLoadCodeplug", QKeySequence::Open, MenuKey::open},
                        {"actionSaveCodeplug", QKeySequence::Save, MenuKey::save},
                        {"actionSaveCodeplugAs", QKeySequence::SaveAs, MenuKey::saveAs},
                        {"actionExit", QKeySequence::Quit, MenuKey::quit}};
        for (const auto& item : expected) {
            const QAction* action = FindMenuItem(MenuBar(dlg), item.item);
            QVERIFY(action);
            const QList<QKeySequence> keys = action->shortcuts();
            QCOMPARE(keys, MenuKeySequences(item.key));
            // The platform's own keys where it has them; on Linux every
            // one of the four has a key.
            const QList<QKeySequence> standard = QKeySequence::keyBindings(item.standard);
            if (!standard.isEmpty())
                QCOMPARE(keys, standard);
#ifdef Q_OS_LINUX
            QVERIFY(!keys.isEmpty());
#endif
        }
#ifdef Q_OS_LINUX
        // Windows has no Quit key of its own (Alt+F4 closes the window).
        QCOMPARE(FindMenuItem(MenuBar(dlg), "actionExit")->shortcuts().value(0),
                 QKeySequence::keyBindings(QKeySequence::Quit)
                     .value(0, QKeySequence(Qt::CTRL | Qt::Key_Q)));
#endif
        // The other items have none.
        for (const char* item : {"actionApplyButtons", "actionLoadButtons", "actionSaveButtonsAs",
                                 "actionEnglish", "actionItalian", "actionAbout"})
            QVERIFY(FindMenuItem(MenuBar(dlg), item)->shortcuts().isEmpty());
    }

    void shortcutsRunTheirCommands() {
        const QString path = Path("saved.rdt");
        QVERIFY(WriteFile(path, MakeCodeplug({0x05, 0x0D, 0x58, 0x00})));
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        ShowActive(dlg);
        QAction* save = FindMenuItem(MenuBar(dlg), "actionSaveCodeplug");

        // Without a codeplug Save is inactive, before its menu ever opened.
        QTest::keySequence(&dlg, QKeySequence(QKeySequence::Save));
        QVERIFY(HandledPostedEvents());
        QVERIFY(!save->isEnabled());
        QVERIFY(script.notices.isEmpty());
        QVERIFY(script.messages.isEmpty());
        QVERIFY(script.choosers.isEmpty());

        // Open asks for a codeplug.
        script.AnswerFile(path);
        QTest::keySequence(&dlg, QKeySequence(QKeySequence::Open));
        QTRY_COMPARE(script.notices, QStringList{"Codeplug Loaded"});
        QCOMPARE(script.choosers.size(), 1);
        QCOMPARE(script.choosers[0].acceptMode, QFileDialog::AcceptOpen);

        // Save writes the loaded codeplug, without a chooser.
        Selector(dlg, Slot::TopShort)->setCurrentIndex(1);
        QTest::keySequence(&dlg, QKeySequence(QKeySequence::Save));
        QTRY_COMPARE(script.notices.size(), 2);
        QCOMPARE(script.notices[1], "Codeplug Written");
        QVERIFY(save->isEnabled());
        QCOMPARE(script.choosers.size(), 1);
        QCOMPARE(SlotBytes(ReadFile(path)), QByteArray("\x01\x0D\x58\x00", 4));

#ifdef Q_OS_WIN
        QSKIP("Windows has no standard keys for Save As and Quit");
#endif
        // Save As offers the chooser on the loaded file.
        QTest::keySequence(&dlg, FindMenuItem(MenuBar(dlg), "actionSaveCodeplugAs")->shortcut());
        QTRY_COMPARE(script.choosers.size(), 2);
        QCOMPARE(script.choosers[1].acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(script.choosers[1].strFileName, QFileInfo(path).absoluteFilePath());

        // Quit ends the editor as Exit does: the settings are written.
        QVERIFY(StoredKeys().isEmpty());
        QTest::keySequence(&dlg, FindMenuItem(MenuBar(dlg), "actionExit")->shortcut());
        QTRY_VERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(StoredKeys(), (QStringList{"Language", "OnTop", "X", "Y"}));
    }

    void fileFromTheCommandLine_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("positions");
        QTest::newRow("codeplug") << "radio.rdt"
                                  << "Codeplug Loaded"
                                  << "radio.rdt" << QList<int>{5, 13, 32, 0};
        QTest::newRow("settings") << "buttons.dat"
                                  << "Settings Loaded"
                                  << "" << QList<int>{1, 2, 3, 4};
        // Four bytes make a settings file, whatever its name.
        QTest::newRow("four bytes named .rdt") << "four-bytes.rdt"
                                               << "Settings Loaded"
                                               << "" << QList<int>{1, 2, 3, 4};
        QTest::newRow("wrong size") << "short.rdt"
                                    << ""
                                    << "" << QList<int>{0, 0, 0, 0};
        QTest::newRow("missing") << "missing.rdt"
                                 << ""
                                 << "" << QList<int>{0, 0, 0, 0};
        QTest::newRow("a folder") << "."
                                  << ""
                                  << "" << QList<int>{0, 0, 0, 0};
    }

    void fileFromTheCommandLine() {
        QFETCH(QString, file);
        QFETCH(QString, notice);
        QFETCH(QString, name);
        QFETCH(QList<int>, positions);
        QList<ScriptedDialogs::Message> shown;
        {
            ScriptedDialogs script;
            CQuorvelDlg dlg;
            dlg.Create();
            dlg.show();
            // As the shell passes it: relative to the working folder.
            const QString saved = QDir::currentPath();
            QDir::setCurrent(m_dir.path());
            dlg.OpenFile(file.toStdString());
            QDir::setCurrent(saved);

            QCOMPARE(script.notices, notice.isEmpty() ? QStringList() : QStringList{notice});
            QCOMPARE(script.messages.size(), notice.isEmpty() ? 1 : 0);
            QCOMPARE(CodeplugName(dlg), name);
            QCOMPARE(Positions(dlg), positions);
            if (!name.isEmpty()) {
                // Kept as a full path, so a later save finds it from anywhere.
                QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(dlg.CodeplugPath())),
                         Path(file));
            }
            shown = script.messages;
        }
        if (!notice.isEmpty())
            return;
        // The same box a failed load from the menu gives; one script at a time.
        ScriptedDialogs fromMenu;
        fromMenu.AnswerFile(Path(file));
        CQuorvelDlg other;
        other.Create();
        QVERIFY(Choose(other, file.endsWith(".rdt") ? "actionLoadCodeplug" : "actionLoadButtons"));
        QCOMPARE(fromMenu.messages.size(), 1);
        QCOMPARE(shown[0].icon, fromMenu.messages[0].icon);
        // Windows shows the name from the command line with its own separators.
        QCOMPARE(QDir::fromNativeSeparators(shown[0].text),
                 QDir::fromNativeSeparators(fromMenu.messages[0].text));
    }

    void dragFeedback_data() {
        QTest::addColumn<int>("enterOver"); // a control, or 0 for the bare dialog
        QTest::addColumn<int>("moveOver");
        QTest::addColumn<bool>("localFile");
        QTest::addColumn<int>("offered");
        QTest::addColumn<bool>("accepted");
        const int both = int(Qt::CopyAction | Qt::MoveAction);
        QTest::newRow("name field")
            << IDC_CODEPLUG_NAME << IDC_CODEPLUG_NAME << true << both << true;
        QTest::newRow("first selector") << IDC_TOP_SHORT << IDC_TOP_SHORT << true << both << true;
        QTest::newRow("enter elsewhere, move onto the name field")
            << IDC_LABEL_CODEPLUG << IDC_CODEPLUG_NAME << true << both << true;
        QTest::newRow("enter on the name field, move off it")
            << IDC_CODEPLUG_NAME << IDC_LABEL_CODEPLUG << true << both << false;
        QTest::newRow("second selector")
            << IDC_BOTTOM_SHORT << IDC_BOTTOM_SHORT << true << both << false;
        QTest::newRow("label") << IDC_LABEL_TOP_SHORT << IDC_LABEL_TOP_SHORT << true << both
                               << false;
        QTest::newRow("bare dialog") << 0 << 0 << true << both << false;
        QTest::newRow("address, not a file")
            << IDC_CODEPLUG_NAME << IDC_CODEPLUG_NAME << false << both << false;
        QTest::newRow("source offers only a move")
            << IDC_CODEPLUG_NAME << IDC_CODEPLUG_NAME << true << int(Qt::MoveAction) << false;
        QTest::newRow("source offers only a copy")
            << IDC_TOP_SHORT << IDC_TOP_SHORT << true << int(Qt::CopyAction) << true;
    }

    void dragFeedback() {
        QFETCH(int, enterOver);
        QFETCH(int, moveOver);
        QFETCH(bool, localFile);
        QFETCH(int, offered);
        QFETCH(bool, accepted);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        const auto at = [&dlg](int nID) {
            if (nID)
                return CentreOf(dlg, nID);
            // Between the codeplug row and the first button row.
            const QWidget* label = Child(dlg, "labelCodeplug");
            return label->mapTo(&dlg, QPoint(label->width() / 2, label->height() + 3));
        };
        const QUrl url = localFile ? QUrl::fromLocalFile(Path("radio.rdt"))
                                   : QUrl(QStringLiteral("https://example.org/radio.rdt"));
        const DragAnswer answer =
            Drag(dlg, at(enterOver), at(moveOver), {url}, Qt::DropActions(offered));
        QCOMPARE(answer.accepted, accepted);
        if (accepted)
            QCOMPARE(answer.action, Qt::CopyAction);
        // Dragging alone loads nothing.
        QVERIFY(script.notices.isEmpty());
        QVERIFY(script.messages.isEmpty());
    }

    void dropIsACopyOverATargetOnly() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(Path("radio.rdt"))});
        const auto drop = [&](const QPoint& at) {
            // The window system enters the window before it drops.
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&dlg, &enter);
            QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                             Qt::NoModifier);
            event.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(&dlg, &event);
            // The file is opened once the drop has returned.
            QCoreApplication::sendPostedEvents(&dlg, QEvent::MetaCall);
            return DragAnswer{event.isAccepted(), event.dropAction()};
        };
        const DragAnswer off = drop(CentreOf(dlg, IDC_LABEL_TOP_SHORT));
        QVERIFY(!off.accepted);
        QVERIFY(script.notices.isEmpty());
        const DragAnswer on = drop(CentreOf(dlg, IDC_CODEPLUG_NAME));
        QVERIFY(on.accepted);
        // A move would let the source delete the user's codeplug.
        QCOMPARE(on.action, Qt::CopyAction);
        QCOMPARE(script.notices, QStringList{"Codeplug Loaded"});
    }

    void openListHasTheTemplatesHeight_data() {
        QTest::addColumn<Slot>("slot");
        QTest::newRow("top short") << Slot::TopShort;
        QTest::newRow("bottom long") << Slot::BottomLong;
    }

    void openListHasTheTemplatesHeight() {
        QFETCH(Slot, slot);
        CQuorvelDlg dlg;
        ShowActive(dlg);
        QComboBox* selector = Selector(dlg, slot);
        selector->setCurrentIndex(20);
        selector->showPopup();
        QWidget* list = selector->view()->window();
        QTRY_VERIFY(list->isVisible());

        // Field and list together span the template's 114 units.
        const DialogUnits du(Child(dlg, "labelCodeplug")->font());
        const int top = slot == Slot::TopShort ? 30 : 84;
        const int expected = du.rect(132, top, 162, 114).height() - selector->height();
        QCOMPARE(list->height(), expected);
        QCOMPARE(qobject_cast<CSelector*>(selector)->ListHeight(), expected);
        // Right under the field, and the rest of the catalogue scrolls.
        const QPoint fieldBottomLeft = selector->mapToGlobal(QPoint(0, selector->height()));
        QCOMPARE(list->geometry().topLeft(), fieldBottomLeft);
        QVERIFY(selector->view()->verticalScrollBar()->maximum() > 0);
        // The selected entry is in sight.
        const QRect current = selector->view()->visualRect(selector->view()->currentIndex());
        QVERIFY(selector->view()->viewport()->rect().intersects(current));
        selector->hidePopup();
    }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
