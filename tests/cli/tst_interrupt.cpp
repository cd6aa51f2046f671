// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-cli interrupted at random: a batch apply over a few hundred
// codeplugs stopped by SIGINT or SIGKILL leaves no file torn, and a killed
// export costs neither the old settings file nor a stray temporary file.
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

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

// Starts quorvel-cli in `dir`, signals it after `delayUs` and reaps it; the
// wait status.
int RunAndSignal(const QString& dir, const QStringList& args, int sig, int delayUs) {
    std::vector<std::string> storage;
    storage.push_back(Std(CliPath()));
    for (const QString& a : args)
        storage.push_back(Std(a));
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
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
            ::execv(argv[0], argv.data());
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

    // Two settings files applied in turn: every codeplug always holds one
    // set of codes or the other, whole, with all else untouched.
    void interruptedBatchApply() {
        const QString dir = m_dir.filePath("batch");
        QVERIFY(QDir().mkpath(dir));
        const QByteArray images[2] = {MakeCodeplug({0x01, 0x03, 0x02, 0x04}),
                                      MakeCodeplug({0x56, 0x57, 0x58, 0x00})};
        QVERIFY(WriteFile(dir + "/a.dat", QByteArray("\x01\x03\x02\x04", 4)));
        QVERIFY(WriteFile(dir + "/b.dat", QByteArray("\x1e\x1f\x20\x00", 4)));
        QStringList names;
        for (int i = 0; i < CODEPLUGS; ++i) {
            names << QString("radio%1.rdt").arg(i, 3, 10, QChar('0'));
            QVERIFY(WriteFile(dir + "/" + names.last(), images[0]));
        }

        QRandomGenerator* random = QRandomGenerator::global();
        int interrupted = 0;
        for (int round = 0; round < 12; ++round) {
            const int sig = round % 2 ? SIGKILL : SIGINT;
            const QString settings = round % 4 < 2 ? "b.dat" : "a.dat";
            const int status = RunAndSignal(dir, QStringList{"apply", settings} + names, sig,
                                            random->bounded(500, 12000));
            const QString context = QString("round %1, signal %2").arg(round).arg(sig);
            if (WIFSIGNALED(status)) {
                QVERIFY2(WTERMSIG(status) == sig, qPrintable(context));
                ++interrupted;
            } else {
                // Finished before the signal came: then it must have succeeded.
                QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(context));
            }
            for (const QString& name : names) {
                const QByteArray now = ReadFile(dir + "/" + name);
                QVERIFY2(now == images[0] || now == images[1],
                         qPrintable(name + " is torn in " + context));
            }
            QCOMPARE(TemporaryFilesIn(dir), QStringList());
        }
        qInfo("%d of 12 runs interrupted mid-batch", interrupted);
    }

    // A settings file replaced again and again, the export killed at random:
    // the file is the old or the new one, and the next export cleans up.
    void killedExports() {
        const QString dir = m_dir.filePath("export");
        QVERIFY(QDir().mkpath(dir));
        const QByteArray codes[2] = {QByteArray("\x01\x03\x02\x04", 4),
                                     QByteArray("\x1e\x1f\x20\x00", 4)};
        QVERIFY(WriteFile(dir + "/a.rdt", MakeCodeplug({0x01, 0x03, 0x02, 0x04})));
        QVERIFY(WriteFile(dir + "/b.rdt", MakeCodeplug({0x56, 0x57, 0x58, 0x00})));
        QVERIFY(WriteFile(dir + "/club.dat", codes[0]));
        QRandomGenerator* random = QRandomGenerator::global();
        for (int round = 0; round < 40; ++round) {
            const int sig = round % 3 ? SIGKILL : SIGINT;
            const int status =
                RunAndSignal(dir, {"export", round % 2 ? "a.rdt" : "b.rdt", "club.dat"}, sig,
                             random->bounded(0, 4000));
            QVERIFY(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
            const QByteArray now = ReadFile(dir + "/club.dat");
            QVERIFY2(now == codes[0] || now == codes[1],
                     qPrintable(QString("round %1").arg(round)));
            if (sig == SIGINT)
                QCOMPARE(TemporaryFilesIn(dir), QStringList());
        }
        QProcess last;
        last.setWorkingDirectory(dir);
        last.start(CliPath(), {"export", "a.rdt", "club.dat"});
        QVERIFY(last.waitForFinished(30000));
        QCOMPARE(last.exitCode(), 0);
        QCOMPARE(ReadFile(dir + "/club.dat"), codes[0]);
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestInterrupt)
#include "tst_interrupt.moc"
