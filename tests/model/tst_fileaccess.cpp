// SPDX-License-Identifier: GPL-3.0-or-later
// File access: the causes a failed open reports, the share rules between
// processes, the refusal of anything but a regular file, and the words each
// failure is given.
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What opening `path` in `mode` comes to: "opened", or the cause and report.
std::string OpenResult(const std::string& path, CFile::Mode mode) {
    // Checks the cause in a fixed order: success first, then the not-regular refusal, so a refused
    // FIFO or folder reads "not regular" whatever cause it also carries; any other failure becomes
    // the cause number, a space and the report text.
    CFile file;
    const FileError error = file.Open(path, mode);
    if (!error)
        return "opened";
    if (error.notRegular)
        return "not regular";
    return std::to_string(int(error.cause)) + " " + error.ReportText();
}

// QString wrapper over OpenResult, so test rows can compare against QString values built by
// Report.
QString Opened(const QString& path, CFile::Mode mode) {
    return QString::fromStdString(OpenResult(Std(path), mode));
}

// Builds the string OpenResult gives for a failure with `cause` on `name`, number and text joined
// by one space, so one QCOMPARE covers both the cause and its wording.
QString Report(FileCause cause, const QString& name) {
    return QString::number(int(cause)) + " " +
           QString::fromStdString(FileErrorText(cause, Std(name)));
}

} // namespace

// QTest::addColumn and QFETCH need these enum types registered as metatypes before they can be
// used as data columns.
Q_DECLARE_METATYPE(CFile::Mode)
Q_DECLARE_METATYPE(LockHolder::Kind)

class TestFileAccess : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every file a slot creates lives under the one temporary folder, so rows of the same slot
    // share what earlier rows left there.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // Without a usable temporary folder every later path would be wrong, so the whole run stops
    // here.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Cause numbers go in as plain ints and the texts are the Italian reports FileErrorText builds
    // around the given name.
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
        // An empty name is not left blank: the report puts a stock phrase where the name would go.
        QTest::newRow("unnamed") << 2 << ""
                                 << "un file senza nome non trovato.";
        // The name goes in as it stands, even when it looks like a template.
        QTest::newRow("literal name") << 5 << "%1 100%.rdt"
                                      << "Accesso a %1 100%.rdt negato.";
    }
    // Calls FileErrorText directly, with no file opened, so only the wording is tested here.
    void reportTexts() {
        QFETCH(int, cause);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FileErrorText(FileCause(cause), Std(name))), text);
    }

    void pathCauses_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cause");
        // Each row names a path relative to the temporary folder, and pathCauses builds the
        // fixtures these names depend on.
        QTest::newRow("missing file") << "missing.rdt" << int(FileCause::fileNotFound);
        QTest::newRow("missing folder") << "no-folder/x.rdt" << int(FileCause::badPath);
        // "plain" is a regular file, so using it as a folder in the path fails as a bad path
        // rather than as a missing file.
        QTest::newRow("file as folder") << "plain/x.rdt" << int(FileCause::badPath);
        // 300 letters plus ".rdt" gives a 304-character single component, longer than the name
        // limit of common Linux filesystems.
        QTest::newRow("name too long") << QString(300, 'n') + ".rdt" << int(FileCause::badPath);
        // loop-a and loop-b point at each other, so resolving either never ends and the open
        // fails; that failure is expected as a bad path, while a link to a missing target counts
        // as not found.
        QTest::newRow("link loop") << "loop-a" << int(FileCause::badPath);
        QTest::newRow("dangling link") << "dangling" << int(FileCause::fileNotFound);
    }
    // A failed open names the file exactly as it was given, in both modes.
    void pathCauses() {
        QFETCH(QString, name);
        QFETCH(int, cause);
        // The fixtures are made only once, on the first row; later rows see "plain" already there
        // and skip creation, which would otherwise fail because symlink refuses an existing name.
        if (!QFileInfo::exists(path("plain"))) {
            QVERIFY(WriteFile(path("plain"), "x"));
            QVERIFY(::symlink("loop-b", Std(path("loop-a")).c_str()) == 0);
            QVERIFY(::symlink("loop-a", Std(path("loop-b")).c_str()) == 0);
            QVERIFY(::symlink("gone.rdt", Std(path("dangling")).c_str()) == 0);
        }
        const QString file = path(name);
        // Both modes must give the same cause and report, so the failure is decided by the path,
        // not by the access asked for.
        for (CFile::Mode mode : {CFile::Mode::read, CFile::Mode::readWrite})
            QCOMPARE(Opened(file, mode), Report(FileCause(cause), file));
        // A relative name stays relative in the report.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // The working directory stays changed for the rest of the run; later slots that use
        // relative names set it again themselves.
        QCOMPARE(Opened(name, CFile::Mode::read), Report(FileCause(cause), name));
    }

    // Only a held shared lock with a read request opens; any pairing that involves a writer is
    // refused.
    void shareRules_data() {
        QTest::addColumn<LockHolder::Kind>("held");
        QTest::addColumn<CFile::Mode>("mode");
        QTest::addColumn<bool>("opens");
        QTest::newRow("reader, reader") << LockHolder::Kind::shared << CFile::Mode::read << true;
        QTest::newRow("reader, writer")
            << LockHolder::Kind::shared << CFile::Mode::readWrite << false;
        QTest::newRow("writer, reader")
            << LockHolder::Kind::exclusive << CFile::Mode::read << false;
        QTest::newRow("writer, writer")
            << LockHolder::Kind::exclusive << CFile::Mode::readWrite << false;
    }
    // Another process holds the file; nobody waits for it.
    void shareRules() {
        QFETCH(LockHolder::Kind, held);
        QFETCH(CFile::Mode, mode);
        QFETCH(bool, opens);
        const QString file = path("held.rdt");
        // The file is rewritten for each row, so every row starts from the same content with no
        // lock left from the previous one.
        QVERIFY(WriteFile(file, MakeCodeplug()));
        LockHolder holder(file, held);
        QVERIFY(holder.locked());
        QCOMPARE(Opened(file, mode),
                 opens ? QString("opened") : Report(FileCause::sharingViolation, file));
        // After the holder lets go the same open must succeed, which shows the refusal came only
        // from the lock and not from the file.
        holder.release();
        QCOMPARE(Opened(file, mode), QString("opened"));
    }

    // The other way round: this process holds the file, another one asks.
    void heldHereRefusedThere() {
        const QString file = path("mine.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug()));
        // Each call runs the open in a separate child process, so the lock this process holds is
        // seen from outside.
        const auto inChild = [&](CFile::Mode mode) {
            return RunInChild([&] { return OpenResult(Std(file), mode); });
        };
        CFile reader;
        QVERIFY(!reader.Open(Std(file), CFile::Mode::read));
        // While this process reads, another reader is still let in but a writer is refused.
        QCOMPARE(inChild(CFile::Mode::read), QString("opened"));
        QCOMPARE(inChild(CFile::Mode::readWrite), Report(FileCause::sharingViolation, file));
        QVERIFY(!reader.Close());

        CFile writer;
        QVERIFY(!writer.Open(Std(file), CFile::Mode::readWrite));
        // While this process writes, even a reader elsewhere is refused.
        QCOMPARE(inChild(CFile::Mode::read), Report(FileCause::sharingViolation, file));
        // The operations meet the same refusal and change nothing.
        const QString result = RunInChild([&] {
            // A value-initialised SlotCodes and a ButtonChoices with one row set give each
            // operation something real to do, so a refusal cannot come from empty input.
            SlotCodes codes{};
            ButtonChoices choices;
            choices.SetRow(Slot::TopShort, 30);
            CCodeplugDocument doc;
            return std::to_string(int(ReadSlotCodes(Std(file), codes).error.cause)) +
                   std::to_string(int(ApplyButtonsToCodeplug(choices, Std(file)).error.cause)) +
                   std::to_string(int(doc.SaveCodeplug(Std(file)).error.cause));
        });
        // Each of the three causes prints as two digits; 11 is the cause that reportTexts pairs
        // with the sharing-violation text, so the expected string is 11 three times.
        QCOMPARE(result, QString("111111"));
        QVERIFY(!writer.Close());
        // The content is compared byte for byte with what was written, so none of the refused
        // operations reached the file.
        QCOMPARE(ReadFile(file), MakeCodeplug());
    }

    // Root may open anything: the refusal comes from a child that has become
    // nobody.
    void accessDenied() {
        if (::geteuid() != 0)
            QSKIP("needs root to become another user");
        // When the password database has no "nobody" entry, fixed ids are used instead.
        const passwd* nobody = ::getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        const QString folder = path("private");
        QVERIFY(QDir().mkpath(folder));
        // Both the temporary folder and "private" are made searchable by everyone, so the
        // unprivileged child can reach the files and the refusals come from the files' own modes.
        QVERIFY(::chmod(Std(folder).c_str(), 0755) == 0);
        QVERIFY(::chmod(Std(m_dir.path()).c_str(), 0755) == 0);
        const QString file = folder + "/root-only.rdt";
        QVERIFY(WriteFile(file, MakeCodeplug()));
        // Mode 0600 on a root-owned file leaves the child with no read access, so loading it is
        // refused.
        QVERIFY(::chmod(Std(file).c_str(), 0600) == 0);
        const QString readable = folder + "/readable.rdt";
        QVERIFY(WriteFile(readable, MakeCodeplug()));
        // Mode 0644 lets the child read but not write, so patching this file fails while loading
        // it still works.
        QVERIFY(::chmod(Std(readable).c_str(), 0644) == 0);

        // The lambda drops to the other user and runs each operation in turn, appending failure
        // kind and report text for each, separated by '|'.
        const QString result = RunInChild([&]() -> std::string {
            if (!BecomeUser(uid, gid))
                return "could not drop privileges";
            CCodeplugDocument doc;
            ButtonChoices choices;
            choices.SetRow(Slot::TopShort, 30);
            std::string out;
            const auto add = [&](const Outcome& o) {
                out += std::to_string(int(o.failure)) + ":" + o.error.ReportText() + "|";
            };
            add(doc.LoadCodeplug(Std(file)));
            add(ApplyButtonsToCodeplug(choices, Std(readable)));        // read-only for us
            add(SaveButtonSettings(choices, Std(folder + "/new.dat"))); // folder not ours
            // Reading what others may read still works.
            return out + (doc.LoadCodeplug(Std(readable)).Ok() ? "read" : "not read");
        });
        // Each report names the path exactly as it was passed, so the three paths are filled into
        // the expected string.
        QCOMPARE(result, QString("1:Accesso a %1 negato.|1:Accesso a %2 negato.|"
                                 "1:Accesso a %3 negato.|read")
                             .arg(file, readable, folder + "/new.dat"));
        // The failed patch must leave the readable file as it was, and the refused save must not
        // have created new.dat.
        QCOMPARE(ReadFile(readable), MakeCodeplug());
        QVERIFY(!QFileInfo::exists(folder + "/new.dat"));
    }

    void tooManyOpenFiles() {
        const QString file = path("many.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug()));
        const QString result = RunInChild([&] {
            // A limit of 32 descriptors is set only in the child, so the parent's own limit is
            // untouched.
            rlimit limit{32, 32};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return std::string("setrlimit failed");
            // Opens /dev/null until the call fails, using up every free descriptor; they are never
            // closed because the child ends after the test.
            while (::open("/dev/null", O_RDONLY) >= 0) {
            }
            CCodeplugDocument doc;
            const Outcome outcome = doc.LoadCodeplug(Std(file));
            // The result joins failure kind, report text and system text; the expected "Too many
            // open files" is the C library's wording in the child's locale.
            return std::to_string(int(outcome.failure)) + " " + outcome.error.ReportText() + " / " +
                   outcome.error.SystemText();
        });
        QCOMPARE(result,
                 "1 Impossibile aprire " + file + ". Troppi file aperti. / Too many open files");
    }

    // Only regular files: a FIFO, a folder, a socket or a device is refused
    // at once by every operation, never opened, so nothing can block.
    void onlyRegularFiles() {
        const QString fifo = path("pipe.rdt");
        QVERIFY(::mkfifo(Std(fifo).c_str(), 0644) == 0);
        const QString folder = path("folder.dat");
        QVERIFY(QDir().mkpath(folder));
        const QString socketPath = path("sock.rdt");
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(sock >= 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copying at most sizeof sun_path - 1 bytes into the zeroed address keeps the path
        // terminated; a longer path would be cut short and bind would then fail.
        std::strncpy(addr.sun_path, Std(socketPath).c_str(), sizeof addr.sun_path - 1);
        // bind creates the socket file at socketPath, so it exists as a non-regular entry for the
        // checks below.
        QVERIFY(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);

        // /dev/zero adds a character device to the FIFO, folder and socket made above.
        const QStringList names{fifo, folder, socketPath, "/dev/zero"};
        // A child with an alarm: a blocking open fails the test instead of
        // hanging it.
        const QString result = RunInChild([&] {
            ::alarm(30);
            std::string out;
            // The same nine checks run on each name and append a count and the read open's system
            // text.
            for (const QString& name : names) {
                const std::string p = Std(name);
                CFile file;
                CCodeplugDocument doc;
                ButtonChoices choices;
                SlotCodes codes{};
                ReplaceMethod method{};
                // Both opens go through one CFile; each is expected to be refused before opening,
                // so no handle is left behind between them.
                const FileError r = file.Open(p, CFile::Mode::read);
                const FileError w = file.Open(p, CFile::Mode::readWrite);
                const FileError s = ReplaceFile(p, "abcd", 4, &method);
                const Outcome outcomes[] = {doc.LoadCodeplug(p),
                                            doc.SaveCodeplug(p),
                                            ApplyButtonsToCodeplug(choices, p),
                                            LoadButtonSettings(p, choices),
                                            SaveButtonSettings(choices, p),
                                            ReadSlotCodes(p, codes)};
                // Bools add up as 0 or 1: the three direct calls plus the six operations make nine
                // possible refusals, and each operation counts only when it failed at the open and
                // was marked not regular.
                int refused = r.notRegular + w.notRegular + s.notRegular;
                for (const Outcome& o : outcomes)
                    refused += o.failure == Failure::open && o.error.notRegular;
                out += std::to_string(refused) + " " + r.SystemText() + ";";
            }
            return out;
        });
        ::close(sock);
        // Every one of the four names must give "9 not a regular file;".
        QCOMPARE(result, QString("9 not a regular file;").repeated(names.size()));
        // Afterwards the FIFO is still not a regular file and the folder is still a folder, so no
        // save or replace put a regular file in their place.
        QFileInfo info(fifo);
        QVERIFY(!info.isFile());
        QVERIFY(QFileInfo(folder).isDir());
    }

    // The system's own words for real errors, in the locale this process
    // runs in (the model asks the C library, which speaks the user's
    // language); the user's words where no system call failed or where the
    // system's would mislead. `words` is the code whose words are expected,
    // or 0 for `text`.
    void systemText_data() {
        QTest::addColumn<int>("cause");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("notRegular");
        QTest::addColumn<int>("words");
        QTest::addColumn<QString>("text");
        // Rows with a nonzero `words` expect the C library's text for that code.
        QTest::newRow("ENOSPC") << int(FileCause::diskFull) << ENOSPC << false << ENOSPC
                                << QString();
        QTest::newRow("EIO") << int(FileCause::genericException) << EIO << false << EIO
                             << QString();
        QTest::newRow("EACCES") << int(FileCause::accessDenied) << EACCES << false << EACCES
                                << QString();
        QTest::newRow("EDQUOT") << int(FileCause::diskFull) << EDQUOT << false << EDQUOT
                                << QString();
        // A short write has no system code yet still reports the disk-full wording.
        QTest::newRow("short write")
            << int(FileCause::diskFull) << 0 << false << 0 << "No space left on device";
        // A held lock does carry EWOULDBLOCK, but its own text would mislead, so the expected text
        // explains the lock instead.
        QTest::newRow("lock held") << int(FileCause::sharingViolation) << EWOULDBLOCK << false << 0
                                   << "the file is in use by another program (locked)";
        QTest::newRow("not regular")
            << int(FileCause::genericException) << 0 << true << 0 << "not a regular file";
    }
    void systemText() {
        QFETCH(int, cause);
        QFETCH(int, code);
        QFETCH(bool, notRegular);
        QFETCH(int, words);
        QFETCH(QString, text);
        FileError error;
        error.cause = FileCause(cause);
        error.systemCode = code;
        error.notRegular = notRegular;
        // strerror is read in this process, so the comparison holds in whatever locale the tests
        // run in.
        const std::string expected = words ? std::string(std::strerror(words)) : Std(text);
        QCOMPARE(QString::fromStdString(error.SystemText()), QString::fromStdString(expected));
    }

    // After a patch, the name must still lead to the very file that is
    // open: a lock holds a file, not its name.
    void checkNameAfterChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stillNamed");
        QTest::newRow("untouched") << "" << true;
        QTest::newRow("renamed away") << "rename" << false;
        QTest::newRow("removed") << "remove" << false;
        QTest::newRow("other file put at the name") << "replace" << false;
        QTest::newRow("renamed away and linked back") << "relink" << true;
    }
    void checkNameAfterChanges() {
        QFETCH(QString, change);
        QFETCH(bool, stillNamed);
        const std::string name = Std(path("named.rdt"));
        const std::string away = Std(path("away.rdt"));
        ::unlink(away.c_str());
        QVERIFY(WriteFile(path("named.rdt"), "codeplug"));
        CFile file;
        QVERIFY(!file.Open(name, CFile::Mode::readWrite));
        if (change == "rename" || change == "relink")
            QVERIFY(::rename(name.c_str(), away.c_str()) == 0);
        if (change == "relink")
            QVERIFY(::link(away.c_str(), name.c_str()) == 0);
        if (change == "remove")
            QVERIFY(::unlink(name.c_str()) == 0);
        // "replace" puts a different file with identical content at the name, so only the file's
        // identity, not its content, can tell them apart.
        if (change == "replace") {
            QVERIFY(WriteFile(path("other.rdt"), "codeplug"));
            QVERIFY(::rename(Std(path("other.rdt")).c_str(), name.c_str()) == 0);
        }
        const FileError error = file.CheckName();
        QCOMPARE(!error, stillNamed);
        if (!stillNamed) {
            // Every changed name is refused with the same refusal, marked as happening after the
            // open.
            QCOMPARE(error.refusal, FileRefusal::movedWhilePatching);
            QVERIFY(error.afterOpen);
        }
    }

    // The causes real failures carry, with their system numbers.
    void realErrorsCarryTheirNumbers() {
        CFile file;
        FileError error = file.Open(Std(path("absent.rdt")), CFile::Mode::read);
        // The system number from the failed open is kept, and its text matches strerror for that
        // number.
        QCOMPARE(error.systemCode, ENOENT);
        QCOMPARE(error.SystemText(), std::string(std::strerror(ENOENT)));
        QVERIFY(!error.afterOpen);

        // A write past the largest offset fails after the open, and the
        // report then names the absolute path even for a relative name.
        QVERIFY(WriteFile(path("rel.rdt"), "x"));
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QVERIFY(!file.Open("rel.rdt", CFile::Mode::readWrite));
        // ~0ull is the largest unsigned 64-bit offset, far past anything the file can reach, so
        // the write fails on a file that opened fine.
        error = file.WriteAt(~0ull, "x", 1);
        QVERIFY(error.afterOpen);
        QCOMPARE(error.cause, FileCause::genericException);
        // The report names the absolute path for "rel.rdt" here, unlike the relative names that
        // failed opens report in pathCauses.
        QCOMPARE(QString::fromStdString(error.ReportText()),
                 "Errore sconosciuto durante l'accesso a " + path("rel.rdt") + ".");
    }
};

int main(int argc, char** argv) {
    // Creates the QCoreApplication before the test object and keeps it alive for the whole run.
    QCoreApplication app(argc, argv);
    TestFileAccess test;
    // Passes the test object and command line to RunTests, with accessDenied paired with "root",
    // the condition that slot checks before it will run.
    return RunTests(test, argc, argv, {{"accessDenied", "root"}});
}
#include "tst_fileaccess.moc"
