// SPDX-License-Identifier: GPL-3.0-or-later
// Asked before writing: a codeplug another program changed since the editor
// read or wrote it, and a file that does not look like a codeplug. The other
// program is the real quorvel-cli.
#include "prompts.h"
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "uitestsupport.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace uitest;

namespace {

const QString CHANGED_QUESTION =
    QStringLiteral("radio.rdt has been changed by another program since it was loaded or "
                   "saved.\nOverwrite it with the editor's choices, or reload it?");
const QStringList CHANGED_ANSWERS = {"&Overwrite", "&Reload", "Cancel"};

// A file of a codeplug's length whose prefix is broken: a renamed download.
QByteArray NotACodeplug() {
    QByteArray image = MakeCodeplug({0x01, 0x02, 0x03, 0x04});
    image[0] = 'X';
    return image;
}

} // namespace

class TestAskFirst : public WindowTest {
    Q_OBJECT

private:
    QString m_codeplug;

    // The other program: sets the top short button to Monitor (0x05).
    static bool OtherProgramSets(const QString& file) {
        QProcess cli;
        cli.start(QStringLiteral(QUORVEL_CLI_PATH), {"set", file, "--top-short", "0x05"});
        return cli.waitForFinished(30000) && cli.exitStatus() == QProcess::NormalExit &&
               cli.exitCode() == 0;
    }

private slots:
    void initTestCase() {
        QVERIFY(UseOwnSettingsFolder(m_settingsDir));
        m_codeplug = Path("radio.rdt");
    }
    void init() {
        QSettings().clear();
        QVERIFY(WriteFile(m_codeplug, MakeCodeplug({0x01, 0x00, 0x02, 0x56})));
    }

    void changedOnDisk_data();
    void changedOnDisk();
    void nothingAskedUnlessChanged_data();
    void nothingAskedUnlessChanged();
    void applyToAFileThatIsNotACodeplug();
    void saveAsOverAFileThatIsNotACodeplug_data();
    void saveAsOverAFileThatIsNotACodeplug();
    void loadingOneWarns();
    void askedInTheInterfaceLanguage();
    void enterWritesNothing();
};

void TestAskFirst::changedOnDisk_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("answer"); // index into CHANGED_ANSWERS
    // "save": Save Codeplug; "save as": Save Codeplug as... naming the same
    // file; "load another": the unsaved-changes question answered Save.
    for (const QString way : {"save", "save as", "load another"}) {
        for (int answer = 0; answer < 3; ++answer)
            QTest::addRow("%s, %s", qPrintable(way), qPrintable(CHANGED_ANSWERS.at(answer)))
                << way << answer;
    }
}

void TestAskFirst::changedOnDisk() {
    QFETCH(QString, way);
    QFETCH(int, answer);
    const QString other = Path("other.rdt");
    QVERIFY(WriteFile(other, MakeCodeplug({0x07, 0x07, 0x07, 0x07})));

    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QVERIFY(dlg.LoadCodeplug(m_codeplug.toStdString()));
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    QVERIFY(OtherProgramSets(m_codeplug));
    const QByteArray theirs = ReadFile(m_codeplug);
    QCOMPARE(SlotBytes(theirs).at(0), char(0x05));
    script.notices.clear();

    script.answers << answer;
    if (way == "save") {
        QVERIFY(Choose(dlg, "actionSaveCodeplug"));
    } else if (way == "save as") {
        script.AnswerFile(m_codeplug);
        QVERIFY(Choose(dlg, "actionSaveCodeplugAs"));
    } else {
        script.unsavedAnswers << DialogSeam::UnsavedAnswer::save;
        script.AnswerFile(other);
        QVERIFY(Choose(dlg, "actionLoadCodeplug"));
    }

    QCOMPARE(script.questions.size(), way == "load another" ? 2 : 1);
    QCOMPARE(script.questions.constLast(), CHANGED_QUESTION);
    QCOMPARE(script.offered, QList<QStringList>{CHANGED_ANSWERS});
    QVERIFY(script.messages.isEmpty());
    const QByteArray now = ReadFile(m_codeplug);
    if (answer == 0) {
        // Overwritten with the editor's choices, the rest of the image as
        // the editor holds it; a pending load goes on.
        QCOMPARE(now.size(), theirs.size());
        QCOMPARE(SlotBytes(now), QByteArray("\x09\x00\x02\x56", 4));
        QCOMPARE(script.notices.first(), "Codeplug Written");
        QCOMPARE(dlg.CodeplugPath(), (way == "load another" ? other : m_codeplug).toStdString());
        QVERIFY(!dlg.isWindowModified());
        return;
    }
    // Reloaded or cancelled: the disk is as the other program left it, and
    // a pending load waits for the user.
    QCOMPARE(now, theirs);
    QCOMPARE(dlg.CodeplugPath(), m_codeplug.toStdString());
    if (answer == 1) {
        QCOMPARE(Selector(dlg, Slot::TopShort)->currentIndex(), 5);
        QCOMPARE(script.notices, QStringList{"Codeplug Loaded"});
        QVERIFY(!dlg.isWindowModified());
        // Since reloaded, a save asks nothing.
        QVERIFY(dlg.SaveCodeplug(m_codeplug.toStdString()));
        QCOMPARE(script.questions.size(), way == "load another" ? 2 : 1);
    } else {
        QCOMPARE(Selector(dlg, Slot::TopShort)->currentIndex(), 9);
        QVERIFY(script.notices.isEmpty());
        QVERIFY(dlg.isWindowModified());
    }
}

void TestAskFirst::nothingAskedUnlessChanged_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << "nothing";
    // The same bytes written again: nothing for the user to lose.
    QTest::newRow("rewritten with the same bytes") << "rewritten";
    // Saving makes it again.
    QTest::newRow("removed") << "removed";
    // The editor's own save is what it remembers next.
    QTest::newRow("saved by the editor") << "saved";
}

void TestAskFirst::nothingAskedUnlessChanged() {
    QFETCH(QString, meanwhile);
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QVERIFY(dlg.LoadCodeplug(m_codeplug.toStdString()));
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    if (meanwhile == "rewritten") {
        const QByteArray same = ReadFile(m_codeplug);
        QVERIFY(QFile::remove(m_codeplug));
        QVERIFY(WriteFile(m_codeplug, same));
    } else if (meanwhile == "removed") {
        QVERIFY(QFile::remove(m_codeplug));
    } else if (meanwhile == "saved") {
        QVERIFY(dlg.SaveCodeplug(m_codeplug.toStdString()));
        Selector(dlg, Slot::TopShort)->setCurrentIndex(8);
    }

    QVERIFY(Choose(dlg, "actionSaveCodeplug"));
    QVERIFY(script.questions.isEmpty());
    QVERIFY(script.messages.isEmpty());
    const int row = meanwhile == "saved" ? 8 : 9;
    QCOMPARE(SlotBytes(ReadFile(m_codeplug)).at(0), char(row));
}

void TestAskFirst::applyToAFileThatIsNotACodeplug() {
    const QString target = Path("download.rdt");
    const QByteArray download = NotACodeplug();
    QVERIFY(WriteFile(target, download));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    const QString question = "download.rdt does not look like a codeplug (it lacks the codeplug "
                             "prefix).\nPatch it anyway?";

    // No (also what closing the box answers): untouched, and no failure box.
    script.AnswerFile(target);
    QVERIFY(Choose(dlg, "actionApplyButtons"));
    QCOMPARE(script.questions, QStringList{question});
    QCOMPARE(script.offered, (QList<QStringList>{{"&Yes", "&No"}}));
    QCOMPARE(ReadFile(target), download);
    QVERIFY(script.messages.isEmpty());
    QVERIFY(script.notices.isEmpty());

    // Yes: patched, the rest of the file untouched.
    script.answers << 0;
    script.AnswerFile(target);
    QVERIFY(Choose(dlg, "actionApplyButtons"));
    QCOMPARE(script.questions.size(), 2);
    const QByteArray patched = ReadFile(target);
    QCOMPARE(SlotBytes(patched), QByteArray("\x09\x00\x00\x00", 4));
    QCOMPARE(WithoutSlots(patched), WithoutSlots(download));
    QCOMPARE(script.notices, QStringList{"Codeplug Modified"});

    // A codeplug is patched without a word.
    QVERIFY(dlg.ApplyButtonsToCodeplug(m_codeplug.toStdString()));
    QCOMPARE(script.questions.size(), 2);
    QCOMPARE(SlotBytes(ReadFile(m_codeplug)).at(0), char(0x09));
}

void TestAskFirst::saveAsOverAFileThatIsNotACodeplug_data() {
    QTest::addColumn<QByteArray>("existing"); // empty: no such file
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("answer"); // 0 yes, 1 no
    QTest::newRow("not a codeplug, no") << NotACodeplug() << true << 1;
    QTest::newRow("not a codeplug, yes") << NotACodeplug() << true << 0;
    QTest::newRow("a few notes, no") << QByteArray("notes\n") << true << 1;
    QTest::newRow("an empty file, yes") << QByteArray("") << true << 0;
    QTest::newRow("a codeplug") << MakeCodeplug() << false << 1;
    QTest::newRow("no file") << QByteArray() << false << 1;
}

void TestAskFirst::saveAsOverAFileThatIsNotACodeplug() {
    QFETCH(QByteArray, existing);
    QFETCH(bool, asked);
    QFETCH(int, answer);
    const QString target = Path("target.rdt");
    QFile::remove(target);
    if (!existing.isNull())
        QVERIFY(WriteFile(target, existing));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QVERIFY(dlg.LoadCodeplug(m_codeplug.toStdString()));
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    script.notices.clear();

    script.answers << answer;
    script.AnswerFile(target);
    QVERIFY(Choose(dlg, "actionSaveCodeplugAs"));
    QCOMPARE(script.questions.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(script.questions.first(), "target.rdt does not look like a codeplug (it lacks "
                                           "the codeplug prefix).\nReplace it anyway?");
    QVERIFY(script.messages.isEmpty());
    const bool written = !asked || answer == 0;
    if (written) {
        QByteArray expected = ReadFile(m_codeplug);
        expected[qsizetype(SLOT_FACTS[0].offset.value)] = 0x09;
        QCOMPARE(ReadFile(target), expected);
        QCOMPARE(dlg.CodeplugPath(), target.toStdString());
    } else {
        QCOMPARE(ReadFile(target), existing);
        QCOMPARE(dlg.CodeplugPath(), m_codeplug.toStdString());
        QVERIFY(script.notices.isEmpty());
    }
}

void TestAskFirst::loadingOneWarns() {
    const QString download = Path("download.rdt");
    QVERIFY(WriteFile(download, NotACodeplug()));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QVERIFY(dlg.LoadCodeplug(download.toStdString()));
    QCOMPARE(dlg.CodeplugPath(), download.toStdString());
    QCOMPARE(Selector(dlg, Slot::TopShort)->currentIndex(), 1);
    QCOMPARE(script.notices, QStringList{"Codeplug Loaded"});
    QCOMPARE(script.messages.size(), 1);
    QCOMPARE(script.messages.first().icon, QMessageBox::Warning);
    QCOMPARE(script.messages.first().text,
             "download.rdt does not look like a codeplug (it lacks the codeplug prefix).");

    QVERIFY(dlg.LoadCodeplug(m_codeplug.toStdString()));
    QCOMPARE(script.messages.size(), 1);
}

void TestAskFirst::askedInTheInterfaceLanguage() {
    const QString download = Path("scaricato.rdt");
    QVERIFY(WriteFile(download, NotACodeplug()));
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QVERIFY(Choose(dlg, "actionItalian"));
    QVERIFY(dlg.LoadCodeplug(m_codeplug.toStdString()));
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    QVERIFY(OtherProgramSets(m_codeplug));
    QVERIFY(!dlg.SaveCodeplug(m_codeplug.toStdString()));
    QVERIFY(!dlg.ApplyButtonsToCodeplug(download.toStdString()));
    QVERIFY(dlg.LoadCodeplug(download.toStdString()));

    QCOMPARE(script.questions,
             (QStringList{"radio.rdt è stato modificato da un altro programma dopo l'ultimo "
                          "caricamento o salvataggio.\nSovrascriverlo con le scelte dell'editor, "
                          "o ricaricarlo?",
                          "scaricato.rdt non sembra un codeplug (manca il prefisso dei "
                          "codeplug).\nModificarlo comunque?"}));
    QCOMPARE(script.offered,
             (QList<QStringList>{{"&Sovrascrivi", "&Ricarica", "Annulla"}, {"&Sì", "&No"}}));
    QCOMPARE(script.messages.constLast().text,
             "scaricato.rdt non sembra un codeplug (manca il prefisso dei codeplug).");
}

// The real boxes: Enter and Escape take the answer that writes nothing.
void TestAskFirst::enterWritesNothing() {
    const QString download = Path("download.rdt");
    QVERIFY(WriteFile(download, NotACodeplug()));
    CQuorvelDlg dlg;
    {
        ScriptedDialogs script; // only for the load's notice
        dlg.Create();
        QVERIFY(dlg.LoadCodeplug(m_codeplug.toStdString()));
    }
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    QVERIFY(OtherProgramSets(m_codeplug));
    const QByteArray theirs = ReadFile(m_codeplug);

    QStringList seen;
    const auto pressEnter = [&seen](QMessageBox* box) {
        seen << box->text().section('\n', 1) + " default " + box->defaultButton()->text() +
                    ", escape " + box->escapeButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    };
    WhenModal<QMessageBox>(pressEnter);
    QVERIFY(!dlg.SaveCodeplug(m_codeplug.toStdString()));
    WhenModal<QMessageBox>(pressEnter);
    QVERIFY(!dlg.ApplyButtonsToCodeplug(download.toStdString()));

    QCOMPARE(seen, (QStringList{"Overwrite it with the editor's choices, or reload it? default "
                                "Cancel, escape Cancel",
                                "Patch it anyway? default &No, escape &No"}));
    QCOMPARE(ReadFile(m_codeplug), theirs);
    QCOMPARE(ReadFile(download), NotACodeplug());
    QCOMPARE(Selector(dlg, Slot::TopShort)->currentIndex(), 9);
}

QTEST_MAIN(TestAskFirst)
#include "tst_askfirst.moc"
