// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-cli interrupted: a batch apply over a few hundred codeplugs
// stopped by SIGINT or SIGKILL at chosen calls stops part-way and leaves no
// file torn, and an export killed at random costs neither the old settings
// file nor a stray temporary file.
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString CliPath() {
    const QString other = qEnvironmentVariable("QUORVEL_CLI");
    return other.isEmpty() ? QStringLiteral(QUORVEL_CLI_PATH) : other;
}

constexpr int CODEPLUGS = 300;

// Starts quorvel-cli in `dir`, with `extraEnv` ("NAME=value") added to its
// environment, signals it after `delayUs` and reaps it; the wait status.
int RunAndSignal(const QString& dir, const QStringList& args, int sig, int delayUs,
                 const QStringList& extraEnv = {}) {
    std::vector<std::string> storage;
    storage.push_back(Std(CliPath()));
    for (const QString& a : args)
        storage.push_back(Std(a));
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStorage;
    for (char** e = environ; *e != nullptr; ++e) {
        const QString name = QString::fromLocal8Bit(*e).section('=', 0, 0);
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const QString& x) {
            return x.section('=', 0, 0) == name;
        });
        if (!replaced)
            envStorage.emplace_back(*e);
    }
    for (const QString& e : extraEnv)
        envStorage.push_back(Std(e));
    std::vector<char*> envp;
    for (std::string& e : envStorage)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = Std(dir);

    // The signal may come before the child has its own handling in place:
    // hold it until then.
    sigset_t hold;
    sigset_t old;
    sigemptyset(&hold);
    sigaddset(&hold, sig);
    ::sigprocmask(SIG_BLOCK, &hold, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The program's own output is not what is tested here.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::signal(SIGINT, SIG_DFL); // not the test framework's handler
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        if (::chdir(cwd.c_str()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0)
        return -1;
    ::usleep(static_cast<useconds_t>(delayUs));
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

} // namespace

class TestInterrupt : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(CliPath()).isExecutable(), qPrintable(CliPath()));
    }

    // A batch apply over a few hundred codeplugs, stopped where strace
    // delivers the signal: as the apply enters `call` on the `file`-th
    // codeplug. SIGINT waits for the file being saved; SIGKILL does not,
    // and the call it comes with may or may not have run. Either way the
    // batch stops part-way: the files before are done, those after
    // untouched, none torn.
    void interruptedBatchApply_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("file");
        // How many files are done when it stops, at least and at most.
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        const int middle = CODEPLUGS / 2;
        QTest::newRow("SIGKILL at the second file's write") << SIGKILL << "pwrite64" << 2 << 1 << 2;
        QTest::newRow("SIGKILL at the middle file's write")
            << SIGKILL << "pwrite64" << middle << middle - 1 << middle;
        QTest::newRow("SIGKILL at the last file's write")
            << SIGKILL << "pwrite64" << CODEPLUGS << CODEPLUGS - 1 << CODEPLUGS;
        QTest::newRow("SIGKILL at the middle file's lock")
            << SIGKILL << "flock" << middle << middle - 1 << middle - 1;
        QTest::newRow("SIGINT at the second file's write") << SIGINT << "pwrite64" << 2 << 2 << 2;
        QTest::newRow("SIGINT at the middle file's write")
            << SIGINT << "pwrite64" << middle << middle << middle;
        QTest::newRow("SIGINT at the middle file's lock")
            << SIGINT << "flock" << middle << middle - 1 << middle;
    }
    void interruptedBatchApply() {
        QFETCH(int, sig);
        QFETCH(QString, call);
        QFETCH(int, file);
        QFETCH(int, least);
        QFETCH(int, most);
        const QString dir = m_dir.filePath(QString("batch-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        const QByteArray images[2] = {MakeCodeplug({0x01, 0x03, 0x02, 0x04}),
                                      MakeCodeplug({0x56, 0x57, 0x58, 0x00})};
        QVERIFY(WriteFile(dir + "/b.dat", QByteArray("\x1e\x1f\x20\x00", 4)));
        QStringList names;
        for (int i = 0; i < CODEPLUGS; ++i) {
            names << QString("radio%1.rdt").arg(i, 3, 10, QChar('0'));
            QVERIFY(WriteFile(dir + "/" + names.last(), images[0]));
        }

        // -P: only the calls on that file are traced, and counted.
        const QString inject =
            QString("inject=%1:signal=%2:when=1").arg(call, sig == SIGKILL ? "SIGKILL" : "SIGINT");
        QProcess p;
        p.setWorkingDirectory(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        p.setProcessEnvironment(env);
        p.start("strace", QStringList{"-qq", "-o", "/dev/null", "-P", names[file - 1], "-e",
                                      "trace=" + call, "-e", inject, CliPath(), "apply", "b.dat"} +
                              names);
        QVERIFY(p.waitForFinished(120000));
        // strace ends as its tracee did: by the same signal.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(p.exitCode(), sig);

        int done = 0;
        int last = -1;
        for (int i = 0; i < CODEPLUGS; ++i) {
            const QByteArray now = ReadFile(dir + "/" + names[i]);
            QVERIFY2(now == images[0] || now == images[1], qPrintable(names[i] + " is torn"));
            if (now == images[1]) {
                ++done;
                last = i;
            }
        }
        qInfo("%d of %d files done", done, CODEPLUGS);
        // In the order given: the done ones first, without a gap.
        QCOMPARE(last, done - 1);
        QVERIFY2(done >= least && done <= most,
                 qPrintable(QString("%1 of %2 files done").arg(done).arg(CODEPLUGS)));
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }

    // A settings file replaced again and again, the export killed at random:
    // the file is the old or the new one, an interrupted export leaves no
    // temporary file of its own, and the next whole export removes those of
    // killed ones. Where the file system lacks O_TMPFILE, temporary files
    // have names from the start, and a killed export leaves one behind.
    void killedExports_data() {
        QTest::addColumn<QStringList>("env");
        QTest::newRow("as the system allows") << QStringList();
#ifdef QUORVEL_WRITE_SHIM
        QTest::newRow("named temporary files") << QStringList{
            "LD_PRELOAD=" QUORVEL_WRITE_SHIM, "QUORVEL_SHIM_NO_TMPFILE=1",
            // A preloaded library comes before the sanitizers' runtime.
            "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0"};
#endif
    }
    void killedExports() {
        QFETCH(QStringList, env);
        const QString dir = m_dir.filePath(QString("export-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        const QByteArray codes[2] = {QByteArray("\x01\x03\x02\x04", 4),
                                     QByteArray("\x1e\x1f\x20\x00", 4)};
        QVERIFY(WriteFile(dir + "/a.rdt", MakeCodeplug({0x01, 0x03, 0x02, 0x04})));
        QVERIFY(WriteFile(dir + "/b.rdt", MakeCodeplug({0x56, 0x57, 0x58, 0x00})));
        QVERIFY(WriteFile(dir + "/club.dat", codes[0]));
        QRandomGenerator* random = QRandomGenerator::global();
        int leftByKills = 0;
        for (int round = 0; round < 40; ++round) {
            const int sig = round % 3 ? SIGKILL : SIGINT;
            const QStringList before = TemporaryFilesIn(dir);
            const int status =
                RunAndSignal(dir, {"export", round % 2 ? "a.rdt" : "b.rdt", "club.dat"}, sig,
                             random->bounded(0, 4000), env);
            const QString context = QString("round %1, signal %2").arg(round).arg(sig);
            QVERIFY2(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0),
                     qPrintable(context));
            const QByteArray now = ReadFile(dir + "/club.dat");
            QVERIFY2(now == codes[0] || now == codes[1], qPrintable(context));
            const QStringList after = TemporaryFilesIn(dir);
            if (WIFEXITED(status)) {
                QVERIFY2(after.isEmpty(), qPrintable(context + ": " + after.join(' ')));
            } else if (sig == SIGINT) {
                // Held until the save is over: nothing of its own is left.
                for (const QString& name : after)
                    QVERIFY2(before.contains(name), qPrintable(context + ": " + name));
            } else if (after.size() > before.size()) {
                ++leftByKills;
            }
        }
        qInfo("%d killed exports left a temporary file", leftByKills);
        QProcess last;
        last.setWorkingDirectory(dir);
        QProcessEnvironment lastEnv = QProcessEnvironment::systemEnvironment();
        for (const QString& e : env)
            lastEnv.insert(e.section('=', 0, 0), e.section('=', 1));
        last.setProcessEnvironment(lastEnv);
        last.start(CliPath(), {"export", "a.rdt", "club.dat"});
        QVERIFY(last.waitForFinished(30000));
        QCOMPARE(last.exitCode(), 0);
        QCOMPARE(ReadFile(dir + "/club.dat"), codes[0]);
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestInterrupt test;
    return RunTests(test, argc, argv, {{"interruptedBatchApply", "strace"}});
}
#include "tst_interrupt.moc"
