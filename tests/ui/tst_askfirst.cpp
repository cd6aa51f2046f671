// SPDX-License-Identifier: GPL-3.0-or-later
// Asked before writing: a codeplug another program changed since the editor
// read or wrote it, and a file that does not look like a codeplug. The other
// program is the real quorvel-cli.
#include "outcomeview.h"
#include "prompts.h"
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "uitestsupport.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#ifndef Q_OS_WIN
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

// What a scripted window showed: its questions and boxes, one a line, with
// each text's line breaks as " | ".
QString Shown(const ScriptedDialogs& script) {
    QStringList lines;
    for (const QString& question : script.questions)
        lines << "Q: " + QString(question).replace('\n', " | ");
    for (const ScriptedDialogs::Message& message : script.messages)
        lines << "M: " + QString(message.text).replace('\n', " | ");
    return lines.join('\n');
}

// Probe mode: the test program saves over a codeplug in a process of its
// own, so that strace can hold back or fail its system calls.
//   --probe LANGUAGE CODEPLUG   loads CODEPLUG, sets the top short button to
//   row 9 and saves it, every question cancelled; prints what was shown.
int RunProbe(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Olmivar"));
    QTemporaryDir settings;
    if (argc < 4 || !UseOwnSettingsFolder(settings))
        return 2;
    const std::string file = argv[3];
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    if (std::strcmp(argv[2], "it") == 0)
        Choose(dlg, "actionItalian");
    if (!dlg.LoadCodeplug(file))
        return 2;
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    script.questions.clear();
    script.messages.clear();
    const bool saved = dlg.SaveCodeplug(file);
    std::printf("%s\nsaved=%d\n", qPrintable(Shown(script)), int(saved));
    return 0;
}

#ifndef Q_OS_WIN
// A file of /proc, read to its end (its size says nothing).
QByteArray ReadProc(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.readAll() : QByteArray();
}

// The tracee strace started, once it is there.
QString TraceeOf(qint64 stracePid) {
    const QByteArray children =
        ReadProc(QStringLiteral("/proc/%1/task/%1/children").arg(stracePid)).trimmed();
    return QString::fromLatin1(children.split(' ').value(0));
}

// Waits until the tracee stands at a flock call asking for an exclusive lock
// on `file` without waiting (LOCK_EX | LOCK_NB): the kernel shows a system
// call that strace holds back, with its arguments, in /proc/PID/syscall.
bool WaitAtExclusiveLock(const QProcess& strace, const QString& file) {
    const QByteArray number = QByteArray::number(SYS_flock);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && strace.state() == QProcess::Running) {
        const QString pid = TraceeOf(strace.processId());
        const QList<QByteArray> call = ReadProc("/proc/" + pid + "/syscall").split(' ');
        if (!pid.isEmpty() && call.size() > 2 && call[0] == number && call[2] == "0x6") {
            bool ok = false;
            const int fd = QByteArray(call[1]).toInt(&ok, 16);
            if (ok && QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)) ==
                          QFileInfo(file).canonicalFilePath())
                return true;
        }
        QTest::qWait(5);
    }
    return false;
}

// Waits until the probe that `strace` runs is inside system call `number`.
bool WaitInCall(const QProcess& strace, long number) {
    const QByteArray wanted = QByteArray::number(qlonglong(number));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && strace.state() == QProcess::Running) {
        const QString pid = TraceeOf(strace.processId());
        if (!pid.isEmpty() && ReadProc("/proc/" + pid + "/syscall").split(' ').value(0) == wanted)
            return true;
        QTest::qWait(5);
    }
    return false;
}

void StartProbe(QProcess& strace, const QStringList& straceArgs, const QString& language,
                const QString& file) {
    // LeakSanitizer cannot run under a tracer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    strace.setProcessEnvironment(env);
    strace.start("strace", QStringList{"-qq", "-o", "/dev/null"} + straceArgs +
                               QStringList{QCoreApplication::applicationFilePath(), "--probe",
                                           language, file});
    strace.waitForStarted();
}

#endif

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
    void aChangeBeforeTheLockIsAsked();
    void aChangeWhileAskingIsAskedAgain();
    void aFileLockedByAWriterStopsTheSave();
    void failuresAreWorded_data();
    void failuresAreWorded();
    void failuresOnlyAFaultShowsAreWorded_data();
    void failuresOnlyAFaultShowsAreWorded();
    void everyRefusalInBothLanguages();
    void aFileRenamedOverWhileSavingIsAsked();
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
        script.unsavedAnswers << Prompts::UnsavedAnswer::save;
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
        QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(dlg.CodeplugPath())),
                 way == "load another" ? other : m_codeplug);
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
        QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(dlg.CodeplugPath())), target);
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

// Another program writes like quorvel-cli set while the save is on its way
// to its lock (strace holds the lock call back): the save sees the change
// on the locked file and asks; Cancel leaves the other program's write.
void TestAskFirst::aChangeBeforeTheLockIsAsked() {
#ifdef Q_OS_WIN
    QSKIP("needs strace to hold the save back at its lock");
#else
    if (!HaveProgram("strace"))
        QSKIP("strace is not installed: cannot hold the save back at its lock");
    QProcess probe;
    StartProbe(probe, {"-e", "trace=flock", "-e", "inject=flock:delay_enter=1500000"}, "en",
               m_codeplug);
    QVERIFY2(WaitAtExclusiveLock(probe, m_codeplug), "the save never reached its lock");
    QVERIFY(OtherProgramSets(m_codeplug));
    const QByteArray theirs = ReadFile(m_codeplug);
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()),
             "Q: " + QString(CHANGED_QUESTION).replace('\n', " | ") + "\nsaved=0\n");
    QCOMPARE(ReadFile(m_codeplug), theirs);
#endif
}

// Another program renames a changed copy over the codeplug while the save,
// its check passed, flushes its new file: the save swaps names, finds that
// what came out is not the file it checked, puts it back and asks, as for
// any other change; nothing of the other program's is lost.
void TestAskFirst::aFileRenamedOverWhileSavingIsAsked() {
#ifndef Q_OS_LINUX
    QSKIP("needs strace to hold the save at its flush");
#else
    if (!HaveProgram("strace"))
        QSKIP("strace is not installed: cannot hold the save at its flush");
    // A folder of its own: a plain codeplug with one name, saved by a swap.
    const QString dir = Path("renamed-over");
    QVERIFY(QDir().mkpath(dir));
    const QString codeplug = dir + "/radio.rdt";
    const QString copy = dir + "/changed-copy.rdt";
    QFile::remove(codeplug);
    QFile::remove(copy);
    QVERIFY(QFile::copy(m_codeplug, codeplug));
    QVERIFY(QFile::copy(m_codeplug, copy));
    QVERIFY(OtherProgramSets(copy));
    const QByteArray theirs = ReadFile(copy);
    QProcess probe;
    StartProbe(probe, {"-e", "trace=fsync", "-e", "inject=fsync:delay_enter=1500000:when=1"}, "en",
               codeplug);
    QVERIFY2(WaitInCall(probe, SYS_fsync), "the save never flushed its new file");
    QVERIFY(::rename(QFile::encodeName(copy).constData(),
                     QFile::encodeName(codeplug).constData()) == 0);
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()),
             "Q: " + QString(CHANGED_QUESTION).replace('\n', " | ") + "\nsaved=0\n");
    QCOMPARE(ReadFile(codeplug), theirs);
    QCOMPARE(QDir(dir).entryList({".quorvel-save-*"}, QDir::Hidden | QDir::Files), QStringList());
#endif
}

// The real box: while it is on screen another program changes the file
// again, and the user answers Overwrite. What the user agreed to overwrite
// is gone, so the save asks again; Cancel then leaves the second change.
void TestAskFirst::aChangeWhileAskingIsAskedAgain() {
    CQuorvelDlg dlg;
    {
        ScriptedDialogs script;
        dlg.Create();
        QVERIFY(dlg.LoadCodeplug(m_codeplug.toStdString()));
    }
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    QVERIFY(OtherProgramSets(m_codeplug));

    QStringList seen;
    QByteArray second;
    const std::function<void(QMessageBox*)> cancel = [&seen](QMessageBox* box) {
        seen << box->text().section('\n', 0, 0);
        box->escapeButton()->click();
    };
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        seen << box->text().section('\n', 0, 0);
        QProcess cli;
        cli.start(QStringLiteral(QUORVEL_CLI_PATH), {"set", m_codeplug, "--bottom-long", "0x06"});
        QVERIFY(cli.waitForFinished(30000) && cli.exitCode() == 0);
        second = ReadFile(m_codeplug);
        WhenModal<QMessageBox>(cancel);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == CHANGED_ANSWERS.first())
                button->click();
        }
    });
    QVERIFY(!dlg.SaveCodeplug(m_codeplug.toStdString()));
    QCOMPARE(seen, QStringList(2, CHANGED_QUESTION.section('\n', 0, 0)));
    QCOMPARE(SlotBytes(second).at(3), char(0x06));
    QCOMPARE(ReadFile(m_codeplug), second);
    QVERIFY(dlg.isWindowModified());
}

// A writer holds the file when Save is pressed: nothing can tell what it
// holds, so the save stops and says that the file is in use.
void TestAskFirst::aFileLockedByAWriterStopsTheSave() {
#ifdef Q_OS_WIN
    QSKIP("the second process's lock is a POSIX flock here; Windows locks are tested with the "
          "file access");
#else
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    QVERIFY(dlg.LoadCodeplug(m_codeplug.toStdString()));
    Selector(dlg, Slot::TopShort)->setCurrentIndex(9);
    const QByteArray before = ReadFile(m_codeplug);
    script.notices.clear();
    {
        LockHolder writer(m_codeplug, LockHolder::Kind::exclusive);
        QVERIFY(writer.locked());
        QVERIFY(Choose(dlg, "actionSaveCodeplug"));
    }
    QVERIFY(script.questions.isEmpty());
    QVERIFY(script.notices.isEmpty());
    QCOMPARE(script.messages.size(), 1);
    QCOMPARE(script.messages.first().text,
             "Violazione di condivisione durante l'accesso a " + m_codeplug + ".");
    QCOMPARE(ReadFile(m_codeplug), before);
    QVERIFY(dlg.isWindowModified());
#endif
}

// Each refusal the model words reaches the box in the interface language,
// made for real: the model refuses the file it holds, and the window shows
// the outcome as it shows every other.
void TestAskFirst::failuresAreWorded_data() {
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("italian");
    QTest::newRow("appeared") << "appeared"
                              << "%1: appeared while the editor was saving; not replaced"
                              << "%1: è comparso mentre l'editor salvava; non sostituito";
    QTest::newRow("changed") << "changed"
                             << "%1: was changed by another program; not written"
                             << "%1: è stato modificato da un altro programma; non scritto";
    QTest::newRow("not a codeplug") << "not a codeplug"
                                    << "%1: does not look like a codeplug; not replaced"
                                    << "%1: non sembra un codeplug; non sostituito";
    QTest::newRow("other names, other length")
        << "torn"
        << "%1: cannot be replaced by a new file (it has other names, an owner, access rules "
           "or attributes a new file cannot be given, or its folder refuses new files), and it "
           "is 6 bytes long instead of 262709, so rewriting it where it is could leave it torn; "
           "not written"
        << "%1: non può essere sostituito da un file nuovo (ha altri nomi, un proprietario, "
           "regole di accesso o attributi che un file nuovo non può ricevere, oppure la sua "
           "cartella non accetta file nuovi), ed è lungo 6 byte invece di 262709, quindi "
           "riscriverlo dov'è potrebbe lasciarlo a metà; non scritto";
    QTest::newRow("replaced while in use")
        << "replaced"
        << "%1: another program replaced the file while it was in use; not written"
        << "%1: un altro programma ha sostituito il file mentre era in uso; non scritto";
    QTest::newRow("past the file-size limit")
        << "size limit"
        << "%1: the file-size limit of this process (ulimit -f) is 102400 bytes, below the "
           "262709 bytes to write; not written"
        << "%1: il limite di dimensione dei file di questo processo (ulimit -f) è di 102400 "
           "byte, sotto i 262709 byte da scrivere; non scritto";
    QTest::newRow("partly written")
        << "partly written"
        << "%1: partly written, the file now holds part of the new content and part of the "
           "old: File too large"
        << "%1: scritto in parte, il file ora contiene in parte il contenuto nuovo e in parte "
           "il vecchio: File too large";
}

void TestAskFirst::failuresAreWorded() {
    QFETCH(QString, refusal);
    QFETCH(QString, english);
    QFETCH(QString, italian);
#ifdef Q_OS_WIN
    if (refusal == "partly written")
        QSKIP("Windows has words of its own for the system's error");
#endif
    const QString target = Path("target.rdt");
    QFile::remove(target);
    QFile::remove(Path("second-name.rdt"));
    QVERIFY(WriteFile(target, "notes\n"));
    CCodeplugDocument document;
    QVERIFY(document.LoadCodeplug(m_codeplug.toStdString()).Ok());
    Outcome outcome;
    if (refusal == "appeared") {
        outcome = document.SaveCodeplug(Std(target), Replaceable{false, true, {}});
    } else if (refusal == "changed") {
        QVERIFY(OtherProgramSets(m_codeplug));
        outcome = document.SaveCodeplug(document.Path(), document.OwnFile());
    } else if (refusal == "not a codeplug") {
        outcome = document.SaveCodeplug(Std(target), Replaceable{true, true, {}});
    } else if (refusal == "torn") {
        // A second name keeps the file where it is, where another length
        // cannot be written without a moment of a torn file.
        std::error_code linked;
        std::filesystem::create_hard_link(Std(target), Std(Path("second-name.rdt")), linked);
        QVERIFY(!linked);
        outcome = document.SaveCodeplug(Std(target));
    } else if (refusal == "replaced") {
        // Only a race shows this one: its outcome as the file access gives it.
        outcome.failure = Failure::open;
        outcome.error = Refused(FileRefusal::nameChanged, Std(target));
    } else if (refusal == "size limit") {
        // Only a process with a file-size limit meets these two; their
        // outcomes as the file access gives them.
        outcome.failure = Failure::open;
        outcome.error = Refused(FileRefusal::sizeLimit, Std(target), 102400, CODEPLUG_SIZE);
        outcome.error.systemCode = EFBIG;
    } else {
        outcome.failure = Failure::io;
        outcome.error = {.cause = FileCause::genericException,
                         .systemCode = EFBIG,
                         .afterOpen = true,
                         .partlyWritten = true,
                         .path = Std(target)};
    }
    QVERIFY(outcome.failure == Failure::open || outcome.failure == Failure::io);
    // Named as the report names the file: as given, or once it was open
    // (an in-place refusal) by its absolute path in the system's form.
    const QString name = refusal == "changed" ? m_codeplug
                         : outcome.error.afterOpen
                             ? QString::fromStdString(AbsolutePath(Std(target)))
                             : target;
    for (const Language language : {Language::English, Language::Italian}) {
        ScriptedDialogs script;
        QWidget owner;
        QVERIFY(ReportFailure(&owner, outcome, language));
        QCOMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages.first().text,
                 (language == Language::English ? english : italian).arg(name));
    }
}

// Every refusal the file access can give has words in both languages, with
// its numbers in place, after the file's name.
void TestAskFirst::everyRefusalInBothLanguages() {
    for (int code = 1; code <= static_cast<int>(FileRefusal::notButtonSettings); ++code) {
        FileError error = Refused(static_cast<FileRefusal>(code), "x.rdt", 7123, 9456);
        error.systemCode = EIO;
        const QString english = FailureWords(error, Language::English);
        const QString italian = FailureWords(error, Language::Italian);
        const QByteArray context = QByteArray::number(code) + ": " + english.toUtf8();
        QVERIFY2(english.startsWith("x.rdt: ") && italian.startsWith("x.rdt: "), context);
        QVERIFY2(english.size() > 20 && italian.size() > 20 && english != italian, context);
        QVERIFY2(!english.contains('%') && !italian.contains('%'), context);
        const bool numbered = english.contains("7123");
        QCOMPARE(italian.contains("7123"), numbered);
        QCOMPARE(italian.contains("9456"), english.contains("9456"));
    }
}

// The refusals only a fault shows, made with strace in the probe: the check
// cannot read the file it holds, or an in-place save writes every byte and
// its flush fails. The box says so in the interface language.
void TestAskFirst::failuresOnlyAFaultShowsAreWorded_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");
    // The system's words come from the C library in the probe's locale,
    // which is this test's.
    const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
    const QString unreadableEn = "M: %1: could not be read to compare it with what the editor "
                                 "expects there (" +
                                 eio + "); not written";
    const QString unreadableIt = "M: %1: non è stato possibile leggerlo per confrontarlo con ciò "
                                 "che l'editor si aspetta (" +
                                 eio + "); non scritto";
    QTest::newRow("unreadable, English") << "unreadable"
                                         << "en" << unreadableEn;
    QTest::newRow("unreadable, Italian") << "unreadable"
                                         << "it" << unreadableIt;
    QTest::newRow("not flushed, English") << "not flushed"
                                          << "en"
                                          << "M: %1: written, but not flushed to disk: " + eio;
    QTest::newRow("not flushed, Italian") << "not flushed"
                                          << "it"
                                          << "M: %1: scritto, ma non trasferito sul disco: " + eio;
}

void TestAskFirst::failuresOnlyAFaultShowsAreWorded() {
#ifdef Q_OS_WIN
    QSKIP("needs strace to make a read or a flush fail");
#else
    QFETCH(QString, fault);
    QFETCH(QString, language);
    QFETCH(QString, shown);
    if (!HaveProgram("strace"))
        QSKIP("strace is not installed: cannot make a read or a flush fail");
    QFile::remove(Path("second-name.rdt"));
    QStringList args;
    if (fault == "unreadable") {
        // Of the codeplug's reads, the load's is the first; the check's
        // first read fails.
        args = {"-P", m_codeplug, "-e", "trace=pread64", "-e", "inject=pread64:error=EIO:when=2"};
    } else {
        // A second name keeps the save in place, where a flush that fails
        // comes after every byte was written.
        QVERIFY(::link(qPrintable(m_codeplug), qPrintable(Path("second-name.rdt"))) == 0);
        args = {"-e", "trace=fdatasync", "-e", "inject=fdatasync:error=EIO"};
    }
    QProcess probe;
    StartProbe(probe, args, language, m_codeplug);
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()),
             shown.arg(m_codeplug) + "\nsaved=0\n");
#endif
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0)
        return RunProbe(argc, argv);
    TestAskFirst::initMain();
    QApplication app(argc, argv);
    TestAskFirst test;
    QTEST_SET_MAIN_SOURCE_PATH
    return RunTests(test, argc, argv,
                    {{"aChangeBeforeTheLockIsAsked", "strace"},
                     {"aFileRenamedOverWhileSavingIsAsked", "strace"},
                     {"failuresOnlyAFaultShowsAreWorded", "strace"}});
}
#include "tst_askfirst.moc"
