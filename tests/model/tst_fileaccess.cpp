#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

// What a failed open of `path` in `mode` reports, in this process.
QString OpenReport(const std::string& path, CFile::Mode mode) {
    CFile file;
    FileOpenError error;
    if (file.Open(path, mode, error))
        return QStringLiteral("opened");
    return error.notRegular ? QStringLiteral("not regular")
                            : QString::fromStdString(error.ReportText());
}

// A second process that holds an exclusive lock on a file until told to go.
class LockHolder {
public:
    explicit LockHolder(const QString& path) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
            char c;
            n = ::read(m_release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = '0';
        m_locked = ::read(ready[0], &c, 1) == 1 && c == '1';
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (m_pid > 0) {
            [[maybe_unused]] const ssize_t n = ::write(m_release[1], "x", 1);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_locked = false;
};

} // namespace

class TestFileAccess : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void reportTexts_data() {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("not found") << 2 << "a.rdt"
                                   << "a.rdt non trovato.";
        QTest::newRow("bad path") << 3 << "x"
                                  << "x contiene un percorso non corretto.";
        QTest::newRow("too many") << 4 << "b"
                                  << "Impossibile aprire b. Troppi file aperti.";
        QTest::newRow("denied") << 5 << "c"
                                << "Accesso a c negato.";
        QTest::newRow("sharing") << 11 << "d"
                                 << "Violazione di condivisione durante l'accesso a d.";
        QTest::newRow("disk full") << 13 << "e"
                                   << "Disco pieno durante l'accesso a e.";
        QTest::newRow("generic") << 1 << "f"
                                 << "Errore sconosciuto durante l'accesso a f.";
        QTest::newRow("unnamed") << 2 << ""
                                 << "un file senza nome non trovato.";
        // The name is put in as it stands, even when it looks like a template.
        QTest::newRow("literal name") << 5 << "%1 100%.rdt"
                                      << "Accesso a %1 100%.rdt negato.";
    }
    void reportTexts() {
        QFETCH(int, cause);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FileErrorText(FileCause(cause), Std(name))), text);
    }

    void pathCauses() {
        QVERIFY(WriteFile(path("plain"), "x"));
        const std::string missing = Std(path("missing.rdt"));
        QCOMPARE(OpenReport(missing, CFile::Mode::read),
                 QString::fromStdString(missing) + " non trovato.");
        const QStringList badPaths = {
            path("no-folder/x.rdt"),          // a missing folder
            path("plain/x.rdt"),              // a file used as a folder
            path(QString(300, 'n') + ".rdt"), // a name too long for the platform
            QString(),                        // no name at all
        };
        for (const QString& p : badPaths) {
            const QString shown = p.isEmpty() ? QString("un file senza nome") : p;
            QCOMPARE(OpenReport(Std(p), CFile::Mode::readWrite),
                     shown + " contiene un percorso non corretto.");
        }
        QVERIFY(::symlink("loop-b", Std(path("loop-a")).c_str()) == 0);
        QVERIFY(::symlink("loop-a", Std(path("loop-b")).c_str()) == 0);
        QCOMPARE(OpenReport(Std(path("loop-a")), CFile::Mode::read),
                 path("loop-a") + " contiene un percorso non corretto.");
    }

    void lockedByAnotherProcess() {
        const QString file = path("held.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug()));
        {
            LockHolder holder(file);
            QVERIFY(holder.locked());
            const QString expected = "Violazione di condivisione durante l'accesso a " + file + ".";
            QCOMPARE(OpenReport(Std(file), CFile::Mode::read), expected);
            QCOMPARE(OpenReport(Std(file), CFile::Mode::readWrite), expected);

            // Neither a load nor a save touches a held file.
            RecordingEditor ed;
            ed.setOnScreen({1, 1, 1, 1});
            ed.SaveCodeplug(Std(file));
            ed.LoadCodeplug(Std(file));
            QCOMPARE(ed.messages, (QStringList{expected, expected}));
            QCOMPARE(ReadFile(file), MakeCodeplug());
        }
        QCOMPARE(OpenReport(Std(file), CFile::Mode::read), QString("opened"));
    }

    // While this process has the file open, another one cannot have it.
    void openIsExclusive() {
        const QString file = path("mine.rdt");
        QVERIFY(WriteFile(file, "abcd"));
        CFile mine;
        FileOpenError error;
        QVERIFY(mine.Open(Std(file), CFile::Mode::read, error));
        const QString other =
            RunInChild([&] { return Std(OpenReport(Std(file), CFile::Mode::read)); });
        QCOMPARE(other, "Violazione di condivisione durante l'accesso a " + file + ".");
        mine.Close();
        QCOMPARE(RunInChild([&] { return Std(OpenReport(Std(file), CFile::Mode::read)); }),
                 QString("opened"));
    }

    // Root may open anything, so the refusal is produced by a child that has
    // given up its privileges.
    void accessDenied() {
        const QString file = path("private.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug()));
        QVERIFY(::chmod(Std(file).c_str(), 0600) == 0);
        QVERIFY(::chmod(Std(m_dir.path()).c_str(), 0755) == 0);
        const bool root = ::geteuid() == 0;
        const passwd* nobody = ::getpwnam("nobody");
        if (root && nobody == nullptr)
            QSKIP("no unprivileged user to become");

        const QString result = RunInChild([&]() -> std::string {
            if (root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
                return "could not drop privileges";
            if (!root && ::chmod(Std(file).c_str(), 0) != 0)
                return "could not chmod";
            RecordingEditor ed;
            ed.LoadCodeplug(Std(file));
            ed.ApplyButtonsToCodeplug(Std(file));
            ed.SaveButtonSettings(Std(m_dir.path() + "/new.dat")); // folder not writable
            return Std(ed.messages.join("|"));
        });
        if (!root)
            QVERIFY(::chmod(Std(file).c_str(), 0600) == 0);
        QCOMPARE(result, QString("Accesso a %1 negato.|Accesso a %1 negato.|Accesso a %2 negato.")
                             .arg(file, m_dir.path() + "/new.dat"));
        QCOMPARE(ReadFile(file), MakeCodeplug());
    }

    void tooManyOpenFiles() {
        const QString file = path("many.rdt");
        QVERIFY(WriteFile(file, "x"));
        const QString result = RunInChild([&] {
            // Use up every descriptor the limit allows.
            rlimit limit{64, 64};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            while (::open("/dev/null", O_RDONLY) >= 0) {
            }
            return Std(OpenReport(Std(file), CFile::Mode::read));
        });
        QCOMPARE(result, "Impossibile aprire " + file + ". Troppi file aperti.");
    }

    // Nothing but regular files: refused at once, never opened for real.
    void onlyRegularFiles() {
        const QString fifo = path("pipe.rdt");
        QVERIFY(::mkfifo(Std(fifo).c_str(), 0644) == 0);
        const QString folder = path("folder.dat");
        QVERIFY(QDir().mkpath(folder));
        const QString socketPath = path("sock.rdt");
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, Std(socketPath).c_str(), sizeof addr.sun_path - 1);
        QVERIFY(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);

        QElapsedTimer timer;
        timer.start();
        for (const QString& p : {fifo, folder, socketPath, QString("/dev/zero")}) {
            RecordingEditor ed;
            ed.setOnScreen({2, 2, 2, 2});
            ed.LoadCodeplug(Std(p));
            ed.LoadButtonSettings(Std(p));
            ed.ApplyButtonsToCodeplug(Std(p));
            ed.SaveButtonSettings(Std(p));
            ed.SaveCodeplug(Std(p));
            QCOMPARE(ed.messages, QStringList(5, "File not Valid!"));
            QCOMPARE(ed.onScreen(), (std::array<int, 4>{2, 2, 2, 2}));
            QVERIFY(ed.notices.isEmpty());
        }
        ::close(sock);
        QVERIFY(QFileInfo(fifo).isFile() == false && QFileInfo(folder).isDir());
        // Hanging on the FIFO would have stopped the loop for good; a slow
        // machine still finishes in far less than this.
        QVERIFY(timer.elapsed() < 60000);
    }
};

QTEST_GUILESS_MAIN(TestFileAccess)
#include "tst_fileaccess.moc"
