// SPDX-License-Identifier: GPL-3.0-or-later
// Unsaved choices: the title that shows them, the question every way out
// asks, and the recent codeplugs of the File menu.
#include "prompts.h"
#include "quorveldlg.h"
#include "recentcodeplugs.h"
#include "scripteddialogs.h"
#include "uitestsupport.h"

#include "maindialogtemplate.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QtTest>

using namespace uitest;

namespace {

// The bare window title. Once a codeplug is loaded the tests expect its quoted or plain file name,
// the "[*]" placeholder and " - " in front of it.
const QString CAPTION = QStringLiteral("Olmivar Kelvara - by Dornaq");

} // namespace

// Every test builds its own CQuorvelDlg under a ScriptedDialogs. Answers to the unsaved-changes
// question and paths for file choosers are queued on it before the action. The questions asked and
// choosers opened are read back from it afterwards.
class TestUnsaved : public WindowTest {
    Q_OBJECT

private:
    // Path of radio.rdt inside the test folder. The tests load it, change a choice and check what
    // a save writes back into it.
    QString m_codeplug;
    // The codeplug bytes radio.rdt starts from. waysOut writes them again for each row, so a
    // "saved" row cannot leak its change into the next.
    QByteArray m_image;

private slots:
    // Runs once before any test. The settings folder must be switched before the first QSettings
    // use, or the tests would read and clear the user's real profile.
    void initTestCase() {
        QVERIFY(UseOwnSettingsFolder(m_settingsDir));
        m_codeplug = Path("radio.rdt");
        m_image = MakeCodeplug({0x05, 0x00, 0x02, 0x56});
        QVERIFY(WriteFile(m_codeplug, m_image));
    }
    // Qt calls this before every test function and every data row. Stored("Language") being
    // invalid, and an empty recent list, therefore mean nothing was written yet in this row.
    void init() { QSettings().clear(); }

    void titleFollowsTheDocument();
    void waysOut_data();
    void waysOut();
    void waysOutWithoutCodeplug_data();
    void waysOutWithoutCodeplug();
    void loadingAnotherCodeplugAsks();
    void recentCodeplugs();
    void recentNamesShowTheirFolderWhenShared();
    void recentListOfAnEarlierVersion();
    void edgeSpacesShowEverywhere_data();
    void edgeSpacesShowEverywhere();
    void longRecentNameFitsTheScreen();
};

// Follows the title and the modified flag through load, change, change back, save-as and loading a
// button settings file.
void TestUnsaved::titleFollowsTheDocument() {
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QCOMPARE(dlg.windowTitle(), CAPTION);
    QVERIFY(!dlg.isWindowModified());
    // Without a codeplug there is nothing to lose.
    Selector(dlg, Slot::TopLong)->setCurrentIndex(7);
    QVERIFY(!dlg.isWindowModified());

    // "[*]" is Qt's placeholder in a window title: it shows a mark only while windowModified is
    // set, which is why it sits in the title even when unmodified.
    dlg.LoadCodeplug(m_codeplug.toStdString());
    QCOMPARE(dlg.windowTitle(), "radio.rdt[*] - " + CAPTION);
    QCOMPARE(dlg.windowFilePath(), m_codeplug);
    QVERIFY(!dlg.isWindowModified());

    Selector(dlg, Slot::TopLong)->setCurrentIndex(7);
    QVERIFY(dlg.isWindowModified());
    // The window flag and the document's own flag must agree, since the ways out ask based on the
    // document.
    QVERIFY(dlg.Document().IsModified());
    // Back to what the file holds: nothing to save.
    Selector(dlg, Slot::TopLong)->setCurrentIndex(2);
    QVERIFY(!dlg.isWindowModified());

    Selector(dlg, Slot::TopLong)->setCurrentIndex(7);
    // A save-as clears the flag and renames the title to the new file, not the one loaded.
    dlg.SaveCodeplug(Path("copy.rdt").toStdString());
    QCOMPARE(dlg.windowTitle(), "copy.rdt[*] - " + CAPTION);
    QVERIFY(!dlg.isWindowModified());

    // Settings loaded over a codeplug change its choices.
    QVERIFY(WriteFile(Path("s.dat"), QByteArray("\x01\x02\x03\x04", 4)));
    // These four bytes differ from what is selected now, so loading them counts as a change to the
    // codeplug's choices.
    dlg.LoadButtonSettings(Path("s.dat").toStdString());
    QVERIFY(dlg.isWindowModified());
}

// Three ways out times four outcomes gives twelve rows. Only an unchanged codeplug ends without
// asking. Cancel keeps the window open, discard ends it untouched, and save ends it after writing
// the file.
void TestUnsaved::waysOut_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer"); // an UnsavedAnswer
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("saved");
    using A = Prompts::UnsavedAnswer;
    // Each string literal converts to a QString per loop pass, so it can go straight into
    // qPrintable for the row name.
    for (const QString way : {"escape", "close", "exit"}) {
        QTest::addRow("%s, nothing changed", qPrintable(way))
            << way << false << int(A::cancel) << true << false;
        QTest::addRow("%s, cancelled", qPrintable(way))
            << way << true << int(A::cancel) << false << false;
        QTest::addRow("%s, discarded", qPrintable(way))
            << way << true << int(A::discard) << true << false;
        QTest::addRow("%s, saved", qPrintable(way)) << way << true << int(A::save) << true << true;
    }
}

void TestUnsaved::waysOut() {
    QFETCH(QString, way);
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(bool, ends);
    QFETCH(bool, saved);
    // Rewritten first because the previous "saved" row changed the file on disk.
    QVERIFY(WriteFile(m_codeplug, m_image));

    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    dlg.show();
    // Waits until the window is really on screen, so the Escape key click below reaches a shown
    // dialog.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.LoadCodeplug(m_codeplug.toStdString());
    if (changed)
        Selector(dlg, Slot::BottomLong)->setCurrentIndex(24);
    // Queued even in the "nothing changed" rows, where no question comes and the answer is simply
    // never used.
    script.unsavedAnswers << Prompts::UnsavedAnswer(answer);

    if (way == "escape")
        QTest::keyClick(&dlg, Qt::Key_Escape);
    else if (way == "close")
        dlg.close();
    else
        QVERIFY(Choose(dlg, "actionExit"));

    // Exactly one question when something changed, none otherwise. Its text names the file.
    QCOMPARE(script.questions.size(), changed ? 1 : 0);
    if (changed)
        QVERIFY(
            script.questions.first().startsWith("The button choices of radio.rdt have changed."));
    QCOMPARE(dlg.isVisible(), !ends);
    // The window's values are written only when it really ends.
    QCOMPARE(Stored("Language").isValid(), ends);
    const QByteArray now = ReadFile(m_codeplug);
    QCOMPARE(SlotBytes(now).at(3), saved ? char(0x50) : char(0x56));
}

// Without a codeplug the question offers to save to a button settings file instead. The file
// chooser it opens is answered only in the "saved when asked" row.
void TestUnsaved::waysOutWithoutCodeplug_data() {
    QTest::addColumn<QString>("before"); // what the user did before leaving
    QTest::addColumn<int>("answer");     // an UnsavedAnswer
    QTest::addColumn<bool>("chooserAnswered");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("ends");
    using A = Prompts::UnsavedAnswer;
    // before: "nothing", "changed", "changed back", "saved" (to a settings
    // file), "loaded then changed"
    QTest::newRow("nothing changed") << "nothing" << int(A::cancel) << false << false << true;
    QTest::newRow("changed back") << "changed back" << int(A::cancel) << false << false << true;
    QTest::newRow("saved to a settings file")
        << "saved" << int(A::cancel) << false << false << true;
    // A change never saved or loaded asks. Cancel keeps the window.
    QTest::newRow("cancelled") << "changed" << int(A::cancel) << false << true << false;
    QTest::newRow("discarded") << "changed" << int(A::discard) << false << true << true;
    QTest::newRow("saved when asked") << "changed" << int(A::save) << true << true << true;
    // Agreeing to save but cancelling the chooser counts as cancel: the window stays and nothing
    // is written.
    QTest::newRow("save, chooser cancelled") << "changed" << int(A::save) << false << true << false;
    // Loading a settings file sets the baseline, so the change made after it still asks.
    QTest::newRow("settings loaded, then changed")
        << "loaded then changed" << int(A::cancel) << false << true << false;
}

void TestUnsaved::waysOutWithoutCodeplug() {
    QFETCH(QString, before);
    QFETCH(int, answer);
    QFETCH(bool, chooserAnswered);
    QFETCH(bool, asked);
    QFETCH(bool, ends);
    const QString settings = Path("choices.dat");
    // Removed so a file left by an earlier row cannot pass for one this row saved.
    QFile::remove(settings);

    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    dlg.show();
    if (before == "loaded then changed") {
        QVERIFY(WriteFile(settings, QByteArray("\x01\x02\x03\x04", 4)));
        dlg.LoadButtonSettings(settings.toStdString());
    }
    if (before != "nothing")
        Selector(dlg, Slot::TopLong)->setCurrentIndex(7);
    if (before == "changed back")
        Selector(dlg, Slot::TopLong)->setCurrentIndex(0);
    if (before == "saved") {
        // The queued path answers the Save Buttons As chooser. That save makes the current choices
        // the baseline, so leaving afterwards asks nothing.
        script.AnswerFile(settings);
        QVERIFY(Choose(dlg, "actionSaveButtonsAs"));
    }
    script.unsavedAnswers << Prompts::UnsavedAnswer(answer);
    const QString target = Path("asked.dat");
    // With the target removed, an empty read after a cancelled chooser shows that nothing was
    // written.
    QFile::remove(target);
    if (chooserAnswered)
        script.AnswerFile(target);

    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(script.questions.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(script.questions.first(),
                 "The button choices have changed.\nSave them to a button settings file?");
    QCOMPARE(dlg.isVisible(), !ends);
    QCOMPARE(Stored("Language").isValid(), ends);
    if (answer == int(Prompts::UnsavedAnswer::save) && asked) {
        // The save-settings chooser, and what it wrote.
        QCOMPARE(script.choosers.last().strNameFilter, "DAT Files (*.dat)");
        QCOMPARE(script.choosers.last().acceptMode, QFileDialog::AcceptSave);
        // The 7 chosen on TopLong shows as the third byte of the file the answered chooser wrote.
        QCOMPARE(ReadFile(target),
                 chooserAnswered ? QByteArray("\x00\x00\x07\x00", 4) : QByteArray());
    }
}

void TestUnsaved::loadingAnotherCodeplugAsks() {
    const QString other = Path("other.rdt");
    QVERIFY(WriteFile(other, MakeCodeplug({0x01, 0x01, 0x01, 0x01})));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    dlg.LoadCodeplug(m_codeplug.toStdString());
    // A change to the loaded codeplug, so loading another must ask first.
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);

    // Kept: no chooser, nothing loaded.
    script.AnswerFile(other);
    QVERIFY(Choose(dlg, "actionLoadCodeplug"));
    QCOMPARE(script.questions.size(), 1);
    QVERIFY(script.choosers.isEmpty());
    QCOMPARE(Selector(dlg, Slot::TopShort)->currentIndex(), 9);

    // Let go: the other codeplug is loaded.
    script.unsavedAnswers << Prompts::UnsavedAnswer::discard;
    QVERIFY(Choose(dlg, "actionLoadCodeplug"));
    QCOMPARE(script.questions.size(), 2);
    QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(dlg.CodeplugPath())), other);
    // The selector now shows the value read from other.rdt instead of the changed 9, and the fresh
    // load is unmodified.
    QCOMPARE(Selector(dlg, Slot::TopShort)->currentIndex(), 1);
    QVERIFY(!dlg.isWindowModified());
}

void TestUnsaved::recentCodeplugs() {
    for (const QString name : {"a.rdt", "b.rdt", "gone.rdt"})
        QVERIFY(WriteFile(Path(name), m_image));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    // Order of use: gone, a, b by save, a again. The list then reads a, b, gone, with a listed
    // once at the top. Deleting gone leaves a and b for the menu.
    dlg.LoadCodeplug(Path("gone.rdt").toStdString());
    dlg.LoadCodeplug(Path("a.rdt").toStdString());
    dlg.SaveCodeplug(Path("b.rdt").toStdString());
    dlg.LoadCodeplug(Path("a.rdt").toStdString()); // once only, first again
    QVERIFY(QFile::remove(Path("gone.rdt")));

    auto* recent = MenuBar(dlg)->findChild<QMenu*>("recentCodeplugs");
    QVERIFY(recent);
    QCOMPARE(recent->title(), "Recent Codeplugs");
    // The submenu is rebuilt when its parent File menu is about to show. Emitting that signal
    // fills it without opening anything; that rebuild also drops the deleted file.
    QMetaObject::invokeMethod(qobject_cast<QMenu*>(recent->parent()), "aboutToShow");
    QStringList texts;
    for (const QAction* item : recent->actions())
        texts << item->text();
    QCOMPARE(texts, (QStringList{"&1 a.rdt", "&2 b.rdt"}));
    // The stale entry is gone from the profile too, under a group of its own:
    // on Windows as text (names there are UTF-16), elsewhere as bytes.
    QStringList stored;
#ifdef Q_OS_WIN
    for (const QString& entry : QSettings().value("RecentCodeplugs/Files").toStringList())
        stored << QDir::fromNativeSeparators(entry);
    QVERIFY(!QSettings().contains("RecentCodeplugs/Paths"));
#else
    // Elsewhere each entry is the path's bytes percent-encoded in Latin-1 text. Decoding them and
    // reading the result as UTF-8 gives the path back.
    for (const QString& entry : QSettings().value("RecentCodeplugs/Paths").toStringList())
        stored << QDir::fromNativeSeparators(
            QString::fromUtf8(QByteArray::fromPercentEncoding(entry.toLatin1())));
#endif
    QCOMPARE(stored, (QStringList{Path("a.rdt"), Path("b.rdt")}));

    // Triggers the second entry. QTRY_COMPARE polls, so a load that runs later from the event loop
    // still passes.
    recent->actions().at(1)->trigger();
    QTRY_COMPARE(QDir::fromNativeSeparators(QString::fromStdString(dlg.CodeplugPath())),
                 Path("b.rdt"));
}

void TestUnsaved::recentNamesShowTheirFolderWhenShared() {
#ifndef Q_OS_WIN // Windows shows these names with its drive and separators
    const std::vector<std::string> files = {"/home/a/club/radio.rdt", "/home/a/radio.rdt",
                                            "/home/a/x.rdt"};
    // Only names used by more than one entry get their folder in brackets. x.rdt is unique and
    // stays bare.
    QCOMPARE(RecentCodeplugs::DisplayNames(files),
             (QStringList{"radio.rdt (/home/a/club)", "radio.rdt (/home/a)", "x.rdt"}));
#endif

    // In the menu, as the user sees it.
    QVERIFY(QDir(m_dir.path()).mkpath("club"));
    const QString inClub = Path("club/radio.rdt");
    QVERIFY(WriteFile(inClub, m_image));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    // radio.rdt in the test folder first, then the one in club. The newer one heads the menu, and
    // both share a name, so both show a folder.
    dlg.LoadCodeplug(m_codeplug.toStdString());
    dlg.LoadCodeplug(inClub.toStdString());
    auto* recent = MenuBar(dlg)->findChild<QMenu*>("recentCodeplugs");
    QMetaObject::invokeMethod(qobject_cast<QMenu*>(recent->parent()), "aboutToShow");
    QStringList texts;
    for (const QAction* item : recent->actions())
        texts << item->text();
    // Folders as the system writes them (backslashes on Windows).
    QCOMPARE(texts, (QStringList{"&1 radio.rdt (" + QDir::toNativeSeparators(Path("club")) + ")",
                                 "&2 radio.rdt (" + QDir::toNativeSeparators(m_dir.path()) + ")"}));
}

// A list an earlier version kept (on Windows percent-encoded, elsewhere as
// text) shows its names, non-ASCII ones included, and is rewritten the way
// this version keeps it.
void TestUnsaved::recentListOfAnEarlierVersion() {
    const QString name = QStringLiteral("Радио 电台 é.rdt");
    QVERIFY(WriteFile(Path(name), m_image));
    const QString native = QDir::toNativeSeparators(Path(name));
#ifdef Q_OS_WIN
    // On each platform the earlier key is the other's current one: Windows moves from
    // percent-encoded Paths to plain Files, and elsewhere from plain Files to percent-encoded
    // Paths.
    const QString oldKey = "RecentCodeplugs/Paths", newKey = "RecentCodeplugs/Files";
    QSettings().setValue(oldKey,
                         QStringList{QString::fromLatin1(native.toUtf8().toPercentEncoding())});
#else
    const QString oldKey = "RecentCodeplugs/Files", newKey = "RecentCodeplugs/Paths";
    QSettings().setValue(oldKey, QStringList{native});
#endif
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    auto* recent = MenuBar(dlg)->findChild<QMenu*>("recentCodeplugs");
    QVERIFY(recent);
    QMetaObject::invokeMethod(qobject_cast<QMenu*>(recent->parent()), "aboutToShow");
    QCOMPARE(recent->actions().size(), 1);
    QCOMPARE(recent->actions().at(0)->text(), "&1 " + name);
    // Showing the menu migrates the list: the earlier key is gone and the current one holds the
    // single entry.
    QVERIFY(!QSettings().contains(oldKey));
    const QStringList stored = QSettings().value(newKey).toStringList();
    QCOMPARE(stored.size(), 1);
#ifdef Q_OS_WIN
    QCOMPARE(stored.at(0), native); // plain, as regedit shows it
#else
    QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(stored.at(0).toLatin1())), native);
#endif
    recent->actions().at(0)->trigger();
    // The migrated entry must open the same non-ASCII path, compared in native form.
    QTRY_COMPARE(QString::fromStdString(dlg.CodeplugPath()), native);
}

// " lead.rdt" and "trail.rdt " must not pass for "lead.rdt" and "trail.rdt":
// the name field, the title, the question and the recent list all quote them.
void TestUnsaved::edgeSpacesShowEverywhere_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Quotes make the edge space visible. The expected text is the name wrapped in double quotes.
    QTest::newRow("leading") << QString(" lead.rdt") << QString("\" lead.rdt\"");
    QTest::newRow("trailing") << QString("trail.rdt ") << QString("\"trail.rdt \"");
}
void TestUnsaved::edgeSpacesShowEverywhere() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
#ifdef Q_OS_WIN
    if (name.endsWith(QLatin1Char(' ')))
        QSKIP("Windows takes a space off the end of a name: no file is named so there");
#endif
    QVERIFY(WriteFile(Path(name), m_image));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QVERIFY(dlg.LoadCodeplug(Path(name).toStdString()));
    // The name field shows the quoted name both as its text and its tooltip.
    QCOMPARE(Control(dlg, IDC_CODEPLUG_NAME)->toolTip(), shown);
    QCOMPARE(qobject_cast<QLabel*>(Control(dlg, IDC_CODEPLUG_NAME))->text(), shown);
    QCOMPARE(dlg.windowTitle(), shown + "[*] - " + CAPTION);

    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    // reject() is the same way out as Escape. With TopShort changed it asks, and the question
    // quotes the name too.
    dlg.reject();
    QCOMPARE(script.questions.size(), 1);
    QVERIFY2(script.questions[0].startsWith("The button choices of " + shown + " have changed."),
             qPrintable(script.questions[0]));

    auto* recent = MenuBar(dlg)->findChild<QMenu*>("recentCodeplugs");
    QMetaObject::invokeMethod(qobject_cast<QMenu*>(recent->parent()), "aboutToShow");
    QCOMPARE(recent->actions().at(0)->text(), "&1 " + shown);
}

// A 200-character name is cut in the middle, as the name field cuts it,
// so that the menu stays on the screen; its tooltip holds the whole path.
void TestUnsaved::longRecentNameFitsTheScreen() {
    // 196 letters plus ".rdt" makes 200 characters.
    const QString name = QString(196, QLatin1Char('n')) + ".rdt";
    QVERIFY(WriteFile(Path(name), m_image));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QVERIFY(dlg.LoadCodeplug(Path(name).toStdString()));
    auto* recent = MenuBar(dlg)->findChild<QMenu*>("recentCodeplugs");
    QMetaObject::invokeMethod(qobject_cast<QMenu*>(recent->parent()), "aboutToShow");
    const QAction* item = recent->actions().at(0);
    // 0x2026 is the ellipsis character. The ".rdt" ending must survive the cut, so the cut is not
    // at the end.
    QVERIFY2(item->text().contains(QChar(0x2026)) && item->text().endsWith(".rdt"),
             qPrintable(item->text()));
    QCOMPARE(item->toolTip(), QDir::toNativeSeparators(Path(name)));
    const int width = RecentCodeplugs::EntryWidth(recent->fontMetrics(), dlg.screen());
    // mid(3) drops the "&1 " prefix, measuring only the name against the allowed entry width.
    QVERIFY(recent->fontMetrics().horizontalAdvance(item->text().mid(3)) <= width);
    // The entry width is capped at half the screen's available width.
    QVERIFY(width <= dlg.screen()->availableGeometry().width() / 2);
    // Opening the popup lays the menu out. Its size hint must then still fit the screen, and it is
    // hidden again so it does not outlive the test.
    recent->popup(QPoint(0, 0));
    QVERIFY(recent->sizeHint().width() <= dlg.screen()->availableGeometry().width());
    recent->hide();
}

// QTEST_MAIN builds the QApplication the dialogs need and runs every slot in order.
QTEST_MAIN(TestUnsaved)
#include "tst_unsaved.moc"
