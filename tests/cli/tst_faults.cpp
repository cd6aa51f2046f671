// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-cli under injected faults: every system call of its file work in
// turn fails (EIO, ENOSPC, EAGAIN) or kills it (SIGKILL), and each file must
// end up as it was or fully updated, with the exit status saying which and a
// failure naming the error in the system's words. A link stays a link.
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>

#include <unistd.h>

namespace {

// The calls whose failure can cost a file something.
const QStringList KINDS = {"openat",   "pread64",   "pwrite64", "fdatasync",  "fsync",
                           "syncfs",   "flock",     "fstat",    "newfstatat", "rename",
                           "renameat", "renameat2", "linkat",   "ftruncate",  "close"};

QString CliPath() {
    // Another build of the program can be walked the same way.
    const QString other = qEnvironmentVariable("QUORVEL_CLI");
    return other.isEmpty() ? QStringLiteral(QUORVEL_CLI_PATH) : other;
}

struct Run {
    bool killed = false;
    int exitCode = -1;
    QString out;
    QString err;
};

Run RunCli(const QString& dir, const QStringList& straceArgs, const QStringList& cliArgs) {
    QProcess process;
    process.setWorkingDirectory(dir);
    // A sanitized build: LeakSanitizer cannot run under a tracer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    process.setProcessEnvironment(env);
    process.start("strace",
                  QStringList{"-f", "-qq"} + straceArgs + QStringList{CliPath()} + cliArgs);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.err = "did not finish";
        return run;
    }
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    // strace dies of the signal that killed the program, or exits 128 + it.
    run.killed = process.exitStatus() == QProcess::CrashExit || process.exitCode() == 128 + 9;
    run.exitCode = process.exitCode();
    return run;
}

// One command over files that each have an old and a new form.
struct Scenario {
    QStringList args;                 // relative to the scenario's folder
    QMap<QString, QByteArray> before; // every file the folder starts with
    QMap<QString, QByteArray> after;  // the files the command updates, fully updated
    QStringList reported;             // names that get a result line
    QMap<QString, QString> links;     // symbolic links made after the files: name, target
    QMap<QString, QString> hardLinks; // second names made after the files: name, file
};

Scenario Prepare(const QString& which) {
    Scenario s;
    const QByteArray oldImage = MakeCodeplug();
    if (which == QLatin1String("apply")) {
        s.args = QStringList{"apply", "club.dat", "r1.rdt", "r2.rdt", "r3.rdt"};
        s.before["club.dat"] = QByteArray("\x1e\x1f\x20\x00", 4); // Zone +, Zone -, OLH, Unassigned
        for (const QString name : {"r1.rdt", "r2.rdt", "r3.rdt"}) {
            s.before[name] = oldImage;
            s.after[name] = MakeCodeplug({0x56, 0x57, 0x58, 0x00});
            s.reported << name;
        }
    } else if (which == QLatin1String("set")) {
        s.args = QStringList{"set", "r1.rdt", "r2.rdt", "--top-short", "Zone +"};
        for (const QString name : {"r1.rdt", "r2.rdt"}) {
            s.before[name] = oldImage;
            s.after[name] = MakeCodeplug({0x56, 0x03, 0x02, 0x04});
            s.reported << name;
        }
    } else {
        s.args = QStringList{"export", "radio.rdt", "club.dat"};
        s.before["radio.rdt"] = oldImage;
        // Saved through a link, or where it is because it has a second name.
        const QString file = which == QLatin1String("export-link") ? "real.dat" : "club.dat";
        s.before[file] = QByteArray("\x00\x00\x21\x00", 4);
        s.after[file] = QByteArray("\x01\x03\x02\x04", 4); // rows of 01 03 02 04
        s.reported << "club.dat";
        if (which == QLatin1String("export-link"))
            s.links["club.dat"] = "real.dat";
        if (which == QLatin1String("export-hardlink"))
            s.hardLinks["twin.dat"] = "club.dat";
    }
    return s;
}

bool Populate(const QString& dir, const Scenario& s) {
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir + "/" + name);
    for (auto it = s.before.begin(); it != s.before.end(); ++it) {
        if (!WriteFile(dir + "/" + it.key(), it.value()))
            return false;
    }
    for (auto it = s.links.begin(); it != s.links.end(); ++it) {
        if (!QFile::link(it.value(), dir + "/" + it.key()))
            return false;
    }
    for (auto it = s.hardLinks.begin(); it != s.hardLinks.end(); ++it) {
        if (::link(Std(dir + "/" + it.value()).c_str(), Std(dir + "/" + it.key()).c_str()) != 0)
            return false;
    }
    return true;
}

// How often each kind of call is made in all, and how many of those come
// before the program first touches a file of `dir` (loading itself).
struct CallCounts {
    QMap<QString, int> total;
    QMap<QString, int> first;
};

CallCounts CountCalls(const QString& log, const QString& dir) {
    CallCounts counts;
    const QRegularExpression call(QStringLiteral("^(?:\\d+\\s+)?(\\w+)\\("));
    bool started = false;
    for (const QByteArray& raw : ReadFile(log).split('\n')) {
        const QString line = QString::fromLocal8Bit(raw);
        const QRegularExpressionMatch m = call.match(line);
        if (!m.hasMatch())
            continue;
        const QString kind = m.captured(1);
        if (!started && (line.contains(dir) || line.contains("\"r1.rdt\"") ||
                         line.contains("\"radio.rdt\"") || line.contains("\"club.dat\""))) {
            started = true;
            for (const QString& k : KINDS)
                counts.first[k] = counts.total.value(k) + 1;
        }
        counts.total[kind] += 1;
    }
    if (!started)
        counts.total.clear();
    return counts;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        if (!HaveProgram("strace"))
            QSKIP("strace is not installed: no faults can be injected (scripts/install-deps "
                  "installs it)");
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(CliPath()).isExecutable(), qPrintable(CliPath()));
    }

    void everyCallFails_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("apply") << "apply";
        QTest::newRow("set") << "set";
        QTest::newRow("export") << "export";
        QTest::newRow("export through a link") << "export-link";
        QTest::newRow("export over a file with two names") << "export-hardlink";
    }
    void everyCallFails() {
        QFETCH(QString, command);
        const QString dir = m_dir.filePath(command);
        QVERIFY(QDir().mkpath(dir));
        const Scenario s = Prepare(command);

        // Without faults: every file done, and the calls counted.
        QVERIFY(Populate(dir, s));
        const QString log = m_dir.filePath(command + ".log");
        const Run clean = RunCli(dir, {"-o", log, "-e", "trace=" + KINDS.join(',')}, s.args);
        QCOMPARE(clean.err, QString());
        QCOMPARE(clean.exitCode, 0);
        for (auto it = s.after.begin(); it != s.after.end(); ++it)
            QCOMPARE(ReadFile(dir + "/" + it.key()), it.value());
        const CallCounts counts = CountCalls(log, dir);
        QVERIFY2(!counts.total.isEmpty(), "no file work found in the trace");

        int runs = 0;
        for (const QString& kind : KINDS) {
            for (int n = counts.first.value(kind, 1); n <= counts.total.value(kind); ++n) {
                for (const QString fault :
                     {"error=EIO", "error=ENOSPC", "error=EAGAIN", "signal=SIGKILL"}) {
                    const QString what = QString("%1 #%2 %3").arg(kind).arg(n).arg(fault);
                    QVERIFY(Populate(dir, s));
                    const Run run =
                        RunCli(dir,
                               {"-o", "/dev/null", "-e", "trace=" + kind, "-e",
                                QString("inject=%1:%2:when=%3").arg(kind, fault).arg(n)},
                               s.args);
                    ++runs;
                    check(dir, s, run, fault, kind, what);
                    if (QTest::currentTestFailed())
                        return;
                }
            }
        }
        qInfo("%s: %d faulty runs", qPrintable(command), runs);
    }

private:
    void check(const QString& dir, const Scenario& s, const Run& run, const QString& fault,
               const QString& kind, const QString& what) {
        const bool kill = fault == QLatin1String("signal=SIGKILL");
        const QString context = what + "\nstdout: " + run.out + "stderr: " + run.err;
        for (auto it = s.links.begin(); it != s.links.end(); ++it)
            QVERIFY2(QFileInfo(dir + "/" + it.key()).isSymLink(),
                     qPrintable(it.key() + " is no longer a link after " + context));
        // Each file as it was or fully updated, never a mix.
        for (auto it = s.before.begin(); it != s.before.end(); ++it) {
            const QByteArray now = ReadFile(dir + "/" + it.key());
            const bool updated = s.after.contains(it.key()) && now == s.after[it.key()];
            QVERIFY2(now == it.value() || updated,
                     qPrintable(it.key() + " is torn after " + context));
        }
        if (kill) {
            QVERIFY2(run.killed, qPrintable("not killed: " + context));
            // A killed save may leave its temporary file; the next save in
            // the folder removes it.
            if (!TemporaryFilesIn(dir).isEmpty()) {
                QVERIFY(WriteFile(dir + "/clean.rdt", MakeCodeplug()));
                const Run again =
                    RunCli(dir, {"-o", "/dev/null"}, {"export", "clean.rdt", "clean.dat"});
                QCOMPARE(again.exitCode, 0);
                QVERIFY2(TemporaryFilesIn(dir).isEmpty(), qPrintable("left after " + context));
            }
            return;
        }
        QVERIFY2(!run.killed, qPrintable(context));
        QVERIFY2(TemporaryFilesIn(dir).isEmpty(), qPrintable("temporary file left: " + context));

        // Result lines on stdout, failures on stderr, and the status to match.
        const QStringList failures =
            run.err.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^quorvel-cli: "));
        int done = 0;
        for (const QString& name : s.reported) {
            const QString path = name;
            const bool modified = run.out.contains(path + ": Codeplug Modified\n") ||
                                  run.out.contains(path + ": Settings Written\n");
            const bool unchanged = run.out.contains(path + ": unchanged\n");
            if (modified || unchanged) {
                ++done;
                // Reported done: really done.
                QVERIFY2(ReadFile(dir + "/" + name) == s.after.value(s.links.value(name, name)),
                         qPrintable(name + " reported done but not updated: " + context));
            }
        }
        if (run.exitCode == 0) {
            QVERIFY2(done == s.reported.size() && failures.isEmpty(), qPrintable(context));
        } else {
            QVERIFY2(run.exitCode == 1, qPrintable(context));
            QVERIFY2(!failures.isEmpty(), qPrintable("exit 1 without a failure: " + context));
            QVERIFY2(done < s.reported.size() || failures.size() > 0, qPrintable(context));
            // The failure names the injected error in the system's words (those
            // quorvel-cli gets, not this test's locale's);
            // only a lock call that "fails" with EAGAIN may be a lock held
            // elsewhere.
            const int err = fault == QLatin1String("error=EIO")      ? EIO
                            : fault == QLatin1String("error=ENOSPC") ? ENOSPC
                                                                     : EAGAIN;
            const QString words = CliSystemWords(err);
            const bool lockCall = err == EAGAIN && kind == QLatin1String("flock");
            const bool locked = run.err.contains("the file is in use by another program (locked)");
            QVERIFY2(run.err.contains(words) || (lockCall && locked),
                     qPrintable("no \"" + words + "\": " + context));
            QVERIFY2(lockCall || !locked, qPrintable("locked without a lock: " + context));
            // Written but not flushed: the file holds the new bytes.
            for (const QString& name : s.reported) {
                if (run.err.contains(name + ": written, but not flushed to disk: "))
                    QVERIFY2(ReadFile(dir + "/" + name) == s.after.value(s.links.value(name, name)),
                             qPrintable(name + " said written but is not: " + context));
            }
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestFaults test;
    return RunTests(test, argc, argv, {{"everyCallFails", "strace"}});
}
#include "tst_faults.moc"
