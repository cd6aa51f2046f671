// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file keeps what it was: owner, group, mode, extended
// attributes and hard links, whoever saves it; a save that fails or is
// interrupted costs neither the old file nor a stray temporary file.
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Unprivileged ids for the savers; none needs an entry in the user database.
constexpr uid_t OWNER = 5001;
constexpr uid_t MEMBER = 5002;
constexpr gid_t GROUP = 5678;
constexpr gid_t OTHER_GROUP = 5003;

constexpr const char* XATTR_NAME = "user.quorvel.note";

// What a file is, apart from its bytes.
struct FileState {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t nlink = 0;
    ino_t ino = 0;
    QByteArray xattr;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path) {
    FileState state;
    struct stat st {};
    if (::stat(Std(path).c_str(), &st) != 0)
        return state;
    state.uid = st.st_uid;
    state.gid = st.st_gid;
    state.mode = st.st_mode & 07777;
    state.nlink = st.st_nlink;
    state.ino = st.st_ino;
    char value[256];
    const ssize_t n = ::getxattr(Std(path).c_str(), XATTR_NAME, value, sizeof value);
    if (n >= 0)
        state.xattr = QByteArray(value, static_cast<qsizetype>(n));
    return state;
}

QString Describe(const FileState& s) {
    return QString("uid %1 gid %2 mode %3 links %4 xattr '%5'")
        .arg(s.uid)
        .arg(s.gid)
        .arg(s.mode, 0, 8)
        .arg(s.nlink)
        .arg(QString::fromLatin1(s.xattr));
}

const char* MethodName(ReplaceMethod method) {
    switch (method) {
    case ReplaceMethod::created:
        return "created";
    case ReplaceMethod::atomic:
        return "atomic";
    case ReplaceMethod::inPlace:
        return "inPlace";
    }
    return "?";
}

// Replaces `path` with `data`; "method" on success, else the report.
std::string Replace(const QString& path, const QByteArray& data) {
    ReplaceMethod method{};
    const FileError error =
        ReplaceFile(Std(path), data.constData(), static_cast<std::size_t>(data.size()), &method);
    return error ? error.ReportText() : MethodName(method);
}

// Probe mode: the test program saves once in a process of its own, so that
// strace or a preloaded library can act on it, as user UID:GID when given.
// It prints the method, or the failure's words and cause.
//   --probe save PATH FILL [UID GID]
int RunProbe(const QStringList& args) {
    if (args.value(0) != QLatin1String("save"))
        return 2;
    if (args.size() > 4 && !BecomeUser(args[3].toUInt(), args[4].toUInt()))
        return 3;
    const QByteArray data(CODEPLUG_SIZE, char(args.value(2).toInt()));
    ReplaceMethod method{};
    const FileError error =
        ReplaceFile(Std(args.value(1)), data.constData(), CODEPLUG_SIZE, &method);
    if (error)
        std::printf("%s%s, cause %d\n", error.partlyWritten ? "partly written: " : "",
                    error.SystemText().c_str(), int(error.cause));
    else
        std::printf("%s\n", MethodName(method));
    return 0;
}

} // namespace

class TestReplaceFile : public QObject {
    Q_OBJECT

    QString m_root;
    QScopedPointer<QTemporaryDir> m_dir;
    int m_folders = 0;

    // A new folder that every saver may enter, with `mode`.
    QString folder(mode_t mode = 0777) {
        const QString dir = m_dir->filePath(QString("f%1").arg(++m_folders));
        if (!QDir().mkpath(dir) || ::chmod(Std(dir).c_str(), mode) != 0)
            return {};
        return dir;
    }

    // A codeplug at `path` owned by `uid`:`gid` with `mode` and our xattr.
    static bool MakeOld(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
        const std::string p = Std(path);
        return WriteFile(path, MakeCodeplug()) && ::chown(p.c_str(), uid, gid) == 0 &&
               ::chmod(p.c_str(), mode) == 0 &&
               ::setxattr(p.c_str(), XATTR_NAME, "keep me", 7, 0) == 0;
    }

    // Runs the probe save of `file` with bytes `fill`, as OWNER:GROUP when
    // the test runs as root; under `tracer` (a command line) or with the
    // write cut short in `shim` mode. What it printed, empty when killed.
    static QByteArray Probe(const QString& file, int fill, const QStringList& tracer = {},
                            const QString& shim = {}) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LeakSanitizer cannot run under a tracer, and a preloaded library
        // comes before the sanitizers' runtime.
        env.insert("ASAN_OPTIONS",
                   env.value("ASAN_OPTIONS") + ":detect_leaks=0:verify_asan_link_order=0");
        if (!shim.isEmpty()) {
            env.insert("LD_PRELOAD", WriteShim());
            env.insert("QUORVEL_SHIM", shim);
            env.insert("QUORVEL_SHIM_AFTER", QString::number(SHIM_PART));
        }
        probe.setProcessEnvironment(env);
        QStringList args = {QCoreApplication::applicationFilePath(), "--probe", "save", file,
                            QString::number(fill)};
        if (::geteuid() == 0)
            args << QString::number(OWNER) << QString::number(GROUP);
        args = tracer + args;
        probe.start(args.takeFirst(), args);
        if (!probe.waitForFinished(60000))
            return "probe timed out";
        return probe.readAllStandardOutput();
    }

    static QString WriteShim() {
#ifdef QUORVEL_WRITE_SHIM
        return QStringLiteral(QUORVEL_WRITE_SHIM);
#else
        return {};
#endif
    }

    // How many bytes the shim lets through before it cuts the write short.
    static constexpr int SHIM_PART = 100000;

    // A codeplug at `path` that an ordinary user owns: OWNER when the test
    // runs as root (the probe then saves as OWNER), else the test's user.
    static bool MakeOwnCodeplug(const QString& path, const QByteArray& data) {
        return WriteFile(path, data) &&
               (::geteuid() != 0 || ::chown(Std(path).c_str(), OWNER, GROUP) == 0);
    }

    static QString SaveAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                          const QString& path, const QByteArray& data) {
        return RunInChild([&]() -> std::string {
            if (uid != 0 && !BecomeUser(uid, gid, groups))
                return "could not become the saver";
            return Replace(path, data);
        });
    }

private slots:
    void initTestCase() {
        m_root = UserXattrCapableRoot();
        m_dir.reset(new QTemporaryDir((m_root.isEmpty() ? QDir::tempPath() : m_root) +
                                      "/quorvel-replace-XXXXXX"));
        QVERIFY(m_dir->isValid());
        QVERIFY(::chmod(Std(m_dir->path()).c_str(), 0755) == 0);
    }

    void keepsWhatTheFileWas_data() {
        QTest::addColumn<uint>("saver");
        QTest::addColumn<uint>("saverGroup");
        QTest::addColumn<bool>("inGroup"); // the saver is a member of GROUP
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("hardLink");
        QTest::addColumn<uint>("folderMode"); // the folder's group is OTHER_GROUP
        QTest::addColumn<QString>("method");
        QTest::newRow("root saves another's file")
            << 0u << 0u << false << uint(OWNER) << 0640u << false << 0777u << "atomic";
        // An ordinary user's own file: every codeplug has the same length,
        // and still the save is atomic.
        QTest::newRow("owner, member of the file's group")
            << uint(OWNER) << uint(OTHER_GROUP) << true << uint(OWNER) << 0640u << false << 0777u
            << "atomic";
        // A new file could not be given the old one's group.
        QTest::newRow("owner outside the file's group")
            << uint(OWNER) << uint(OTHER_GROUP) << false << uint(OWNER) << 0640u << false << 0777u
            << "inPlace";
        QTest::newRow("group member, not the owner")
            << uint(MEMBER) << uint(OTHER_GROUP) << true << uint(OWNER) << 0660u << true << 0777u
            << "inPlace";
        QTest::newRow("hard link, saved by root")
            << 0u << 0u << false << uint(OWNER) << 0600u << true << 0777u << "inPlace";
        // New files in a set-group-ID folder take the folder's group, not the
        // saver's: the old file's group must still be given back.
        QTest::newRow("owner in a set-group-ID folder")
            << uint(OWNER) << uint(GROUP) << false << uint(OWNER) << 0640u << false << 02777u
            << "atomic";
        QTest::newRow("root in a set-group-ID folder")
            << 0u << 0u << false << uint(OWNER) << 0640u << false << 02777u << "atomic";
        QTest::newRow("folder not writable") << uint(OWNER) << uint(OTHER_GROUP) << true
                                             << uint(OWNER) << 0604u << false << 0555u << "inPlace";
    }
    void keepsWhatTheFileWas() {
        QFETCH(uint, saver);
        QFETCH(uint, saverGroup);
        QFETCH(bool, inGroup);
        QFETCH(uint, owner);
        QFETCH(uint, mode);
        QFETCH(bool, hardLink);
        QFETCH(uint, folderMode);
        QFETCH(QString, method);
        if (::geteuid() != 0)
            QSKIP("needs root: the savers are other users");
        if (m_root.isEmpty())
            QSKIP("neither /tmp nor /var/tmp takes user extended attributes");

        const QString dir = folder();
        const QString file = dir + "/radio.rdt";
        QVERIFY(MakeOld(file, owner, GROUP, mode));
        const QString link = dir + "/other-name.rdt";
        if (hardLink)
            QVERIFY(::link(Std(file).c_str(), Std(link).c_str()) == 0);
        QVERIFY(::chown(Std(dir).c_str(), 0, OTHER_GROUP) == 0);
        QVERIFY(::chmod(Std(dir).c_str(), folderMode) == 0);
        const FileState before = StateOf(file);

        const QByteArray data = MakeCodeplug({0x56, 0x57, 0x58, 0x00});
        std::vector<gid_t> groups;
        if (inGroup)
            groups.push_back(GROUP);
        QCOMPARE(SaveAs(saver, saverGroup, groups, file, data), method);

        QCOMPARE(ReadFile(file), data);
        FileState after = StateOf(file);
        QCOMPARE(after.ino == before.ino, method == QLatin1String("inPlace"));
        after.ino = before.ino;
        QVERIFY2(after == before, qPrintable(Describe(before) + " became " + Describe(after)));
        if (hardLink)
            QCOMPARE(ReadFile(link), data);
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }

    // A new file gets the usual mode; a link is written through and stays a link.
    void newFilesAndLinks() {
        const QString dir = folder();
        const QString file = dir + "/new.rdt";
        const QString text = RunInChild([&] {
            ::umask(022);
            return Replace(file, MakeCodeplug());
        });
        QCOMPARE(text, QString("created"));
        QCOMPARE(StateOf(file).mode, mode_t(0644));
        QCOMPARE(ReadFile(file), MakeCodeplug());

        const QString link = dir + "/link.rdt";
        QVERIFY(::symlink("new.rdt", Std(link).c_str()) == 0);
        const QByteArray data = MakeCodeplug({0x00, 0x00, 0x00, 0x00});
        QCOMPARE(QString::fromStdString(Replace(link, data)), QString("atomic"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadFile(file), data);
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }

    void fileSizeLimit_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ignoreSignal");
        for (const bool ignore : {true, false}) {
            const QString how = ignore ? ", SIGXFSZ ignored" : ", SIGXFSZ not ignored";
            QTest::newRow(qPrintable("replacing a file" + how)) << "replace" << ignore;
            QTest::newRow(qPrintable("creating a file" + how)) << "create" << ignore;
            QTest::newRow(qPrintable("hard-linked, in place" + how)) << "hardLink" << ignore;
        }
    }
    // Under `ulimit -f 100` (102,400 bytes, less than a codeplug) an
    // ordinary user's save fails before the first byte, in place (a
    // hard-linked file) too: the old file stays byte-identical, SIGXFSZ
    // never kills the saver, and the message names the limit.
    void fileSizeLimit() {
        QFETCH(QString, kind);
        QFETCH(bool, ignoreSignal);
        const QString dir = folder();
        const QString file = dir + "/limited.rdt";
        const QString twin = dir + "/twin.rdt";
        const QByteArray old = MakeCodeplug({0x01, 0x01, 0x01, 0x01});
        if (kind != "create")
            QVERIFY(MakeOwnCodeplug(file, old));
        if (kind == "hardLink")
            QVERIFY(::link(Std(file).c_str(), Std(twin).c_str()) == 0);
        const QString result = RunInChild([&]() -> std::string {
            if (::geteuid() == 0 && !BecomeUser(OWNER, GROUP))
                return "could not become the saver";
            if (ignoreSignal)
                ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100 * 1024, 100 * 1024};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::chdir(Std(dir).c_str()) != 0)
                return "no limit";
            CCodeplugDocument doc;
            const Outcome outcome = doc.SaveCodeplug("limited.rdt");
            return std::to_string(int(outcome.failure)) + " " +
                   (outcome.error.partlyWritten ? "partly written: " : "") +
                   (outcome.error.refusal == FileRefusal::sizeLimit ? "size limit " : "") +
                   std::to_string(outcome.error.found) + " " + std::to_string(outcome.error.wanted);
        });
        QCOMPARE(result, QString("%1 size limit 102400 262709").arg(int(Failure::open)));
        if (kind == "create")
            QVERIFY(!QFileInfo::exists(file));
        else
            QCOMPARE(ReadFile(file), old);
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }

    // An ordinary user saves a codeplug over another: the trace shows a
    // temporary file in the folder, flushed and renamed over the name.
    void ordinarySaveIsAtomic() {
        if (!HaveProgram("strace"))
            QSKIP("strace is not installed: cannot trace the save");
        const QString dir = folder();
        const QString file = dir + "/radio.rdt";
        QVERIFY(MakeOwnCodeplug(file, MakeCodeplug()));
        const QString trace = m_dir->filePath(QString("trace-%1.txt").arg(m_folders));
        const QByteArray out =
            Probe(file, 7,
                  {"strace", "-f", "-qq", "-o", trace, "-e",
                   "trace=open,openat,link,linkat,rename,renameat,renameat2,fsync,fdatasync"});
        QCOMPARE(out, QByteArray("atomic\n"));
        QCOMPARE(ReadFile(file), QByteArray(CODEPLUG_SIZE, 7));
        const QString calls = QString::fromLocal8Bit(ReadFile(trace));
        QVERIFY2(calls.contains("O_TMPFILE") || calls.contains(".quorvel-save-"),
                 qPrintable(calls));
        QVERIFY2(calls.contains(QRegularExpression("fsync\\(")), qPrintable(calls));
        QVERIFY2(
            calls.contains(QRegularExpression(
                "rename(at2?)?\\([^\n]*\"\\.quorvel-save-[A-Za-z0-9]{6}\"[^\n]*\"radio\\.rdt\"")),
            qPrintable(calls));
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }

    void writeCutShort_data() {
        QTest::addColumn<bool>("hardLink");
        QTest::addColumn<QString>("shim");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("own file, killed part-way") << false << "kill" << QByteArray();
        // The child reports in this process's locale.
        const QByteArray eio(std::strerror(EIO));
        QTest::newRow("own file, write fails part-way") << false << "fail" << eio + ", cause 1\n";
        QTest::newRow("hard-linked, write fails part-way")
            << true << "fail"
            << "partly written: " + eio + ", cause 1\n";
    }
    // A write cut short after part of a codeplug (a crash, a failing disk;
    // a preloaded library of the tests does it). An ordinary user's own
    // file stays whole, old or new; a file that had to be rewritten in place
    // says that it was partly written, never "disk full" as if nothing
    // changed.
    void writeCutShort() {
        QFETCH(bool, hardLink);
        QFETCH(QString, shim);
        QFETCH(QByteArray, printed);
        if (!QFileInfo::exists(WriteShim()))
            QSKIP("the write-cutting library was not built");
        const QString dir = folder();
        const QString file = dir + "/radio.rdt";
        const QByteArray old = MakeCodeplug();
        const QByteArray fresh(CODEPLUG_SIZE, 7);
        QVERIFY(MakeOwnCodeplug(file, old));
        if (hardLink)
            QVERIFY(::link(Std(file).c_str(), Std(dir + "/twin.rdt").c_str()) == 0);

        QCOMPARE(Probe(file, 7, {}, shim), printed);
        const QByteArray now = ReadFile(file);
        if (hardLink) {
            QCOMPARE(now.left(SHIM_PART), fresh.left(SHIM_PART));
            QCOMPARE(now.mid(SHIM_PART), old.mid(SHIM_PART));
        } else {
            QVERIFY2(now == old || now == fresh, "the codeplug is a mix of two");
        }
        // Whatever a killed save left is gone after the next one.
        QCOMPARE(QString::fromLatin1(Probe(file, 9)), QString(hardLink ? "inPlace\n" : "atomic\n"));
        QCOMPARE(ReadFile(file), QByteArray(CODEPLUG_SIZE, 9));
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }

    // Temporary files of killed saves go with the next save in the folder,
    // whoever owns them (root's saves give theirs the owner of the file they
    // replace); one that a running save holds and a user's file that merely
    // starts like ours stay.
    void staleTemporaryFiles() {
        const QString dir = folder();
        const QString held = dir + "/.quorvel-save-held01";
        const QString stale = dir + "/.quorvel-save-stale1";
        const QString foreign = dir + "/.quorvel-save-other1";
        const QString notes = dir + "/.quorvel-save-notes.txt";
        const QString odd = dir + "/.quorvel-save-sized1";
        LockHolder holder(held, LockHolder::Kind::exclusive, /*create=*/true);
        QVERIFY(holder.locked());
        QVERIFY(WriteFile(stale, MakeCodeplug()));
        QVERIFY(WriteFile(foreign, MakeCodeplug()));
        QVERIFY(WriteFile(notes, MakeCodeplug()));
        QVERIFY(WriteFile(odd, "no save writes this"));
        if (::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        QVERIFY(::chown(Std(foreign).c_str(), OWNER, GROUP) == 0);
        const QString file = dir + "/radio.rdt";
        QVERIFY(WriteFile(file, MakeCodeplug()));

        QCOMPARE(QString::fromStdString(Replace(file, MakeCodeplug({}))), QString("atomic"));
        const QStringList kept = {".quorvel-save-notes.txt", ".quorvel-save-sized1"};
        QCOMPARE(TemporaryFilesIn(dir), QStringList{".quorvel-save-held01"} + kept);
        holder.release();
        CCodeplugDocument doc;
        QVERIFY(doc.SaveCodeplug(Std(dir + "/another.rdt")).Ok());
        QCOMPARE(TemporaryFilesIn(dir), kept);
        QCOMPARE(ReadFile(notes), MakeCodeplug());
    }

    // In a folder whose default ACL would give another user access, a file
    // without an ACL keeps none, whoever saves it.
    void defaultAclNeverWidens_data() {
        QTest::addColumn<uint>("saver");
        QTest::newRow("by its owner") << uint(OWNER);
        QTest::newRow("by root") << 0u;
    }
    void defaultAclNeverWidens() {
        QFETCH(uint, saver);
        if (::geteuid() != 0)
            QSKIP("needs root: the saver is another user");
        if (!HaveProgram("setfacl") || !HaveProgram("getfacl"))
            QSKIP("the acl package is not installed (scripts/install-deps installs it)");
        const QString dir = folder();
        QCOMPARE(QProcess::execute("setfacl", {"-d", "-m", "u:nobody:r", dir}), 0);
        const QString file = dir + "/radio.rdt";
        QVERIFY(RunInChild([&] {
                    ::umask(027);
                    return WriteFile(file, MakeCodeplug()) ? "ok" : "no";
                }) == "ok");
        QCOMPARE(QProcess::execute("setfacl", {"-b", file}), 0);
        QVERIFY(::chown(Std(file).c_str(), OWNER, GROUP) == 0);
        QVERIFY(::chmod(Std(file).c_str(), 0640) == 0);
        const auto acl = [&] {
            QProcess getfacl;
            getfacl.start("getfacl", {"-c", file});
            getfacl.waitForFinished();
            return getfacl.readAllStandardOutput();
        };
        const QByteArray before = acl();
        QVERIFY2(!before.contains("nobody"), before.constData());

        const QByteArray data = MakeCodeplug({0x56, 0x57, 0x58, 0x00});
        const QString method = SaveAs(saver, GROUP, {}, file, data);
        QVERIFY2(method == "atomic" || method == "inPlace", qPrintable(method));
        QCOMPARE(ReadFile(file), data);
        QCOMPARE(acl(), before);
        QCOMPARE(StateOf(file).mode, mode_t(0640));
    }

    // An attribute only an administrator can see (trusted.*) is no reason
    // to give up the atomic save: root's save keeps it, an ordinary user's
    // save cannot see it and so does not carry it over (a stated limit),
    // while the attribute that user can see stays.
    void trustedAttributes_data() {
        QTest::addColumn<uint>("saver");
        QTest::addColumn<bool>("kept");
        QTest::newRow("saved by root") << 0u << true;
        QTest::newRow("saved by its owner") << uint(OWNER) << false;
    }
    void trustedAttributes() {
        QFETCH(uint, saver);
        QFETCH(bool, kept);
        if (::geteuid() != 0)
            QSKIP("needs root to set a trusted attribute");
        if (m_root.isEmpty())
            QSKIP("neither /tmp nor /var/tmp takes user extended attributes");
        const QString dir = folder();
        const QString file = dir + "/radio.rdt";
        QVERIFY(MakeOld(file, OWNER, GROUP, 0640));
        if (::setxattr(Std(file).c_str(), "trusted.quorvel.admin", "mine", 4, 0) != 0)
            QSKIP("this file system takes no trusted attributes");
        const QByteArray data = MakeCodeplug({0x56, 0x57, 0x58, 0x00});
        QCOMPARE(SaveAs(saver, GROUP, {GROUP}, file, data), QString("atomic"));
        QCOMPARE(ReadFile(file), data);
        char value[16];
        const ssize_t n =
            ::getxattr(Std(file).c_str(), "trusted.quorvel.admin", value, sizeof value);
        QCOMPARE(QByteArray(value, n > 0 ? qsizetype(n) : 0),
                 kept ? QByteArray("mine") : QByteArray());
        QCOMPARE(StateOf(file).xattr, QByteArray("keep me"));
    }

    // Set-user-ID and set-group-ID survive a save by the owner and by root:
    // the bits go on after the data, whose write would clear them.
    void setIdBitsKept_data() {
        QTest::addColumn<uint>("saver");
        QTest::newRow("by its owner") << uint(OWNER);
        QTest::newRow("by root") << 0u;
    }
    void setIdBitsKept() {
        QFETCH(uint, saver);
        if (::geteuid() != 0)
            QSKIP("needs root: the saver is another user");
        const QString dir = folder();
        const QString file = dir + "/radio.rdt";
        QVERIFY(WriteFile(file, MakeCodeplug()));
        QVERIFY(::chown(Std(file).c_str(), OWNER, GROUP) == 0);
        QVERIFY(::chmod(Std(file).c_str(), 06750) == 0);
        const QByteArray data = MakeCodeplug({0x56, 0x57, 0x58, 0x00});
        const QString method = SaveAs(saver, GROUP, {GROUP}, file, data);
        QVERIFY2(method == "atomic" || method == "inPlace", qPrintable(method));
        QCOMPARE(ReadFile(file), data);
        QCOMPARE(StateOf(file).mode, mode_t(06750));
    }

    // A sparse codeplug with a second name, on a file system with no space
    // left: the rewrite in place would need blocks for its holes, so it
    // must fail before the first byte changes.
    void sparseHardLinkOnAFullDisk() {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system");
        const QString dir = folder();
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=512k", "tmpfs", dir}) != 0)
            QSKIP("mount was refused: no small file system to fill");
        struct Unmount {
            QString dir;
            ~Unmount() { QProcess::execute("umount", {dir}); }
        } unmount{dir};

        // Eight all-zero pages stored as holes, after the slots.
        QByteArray image = MakeCodeplug();
        constexpr qsizetype HOLE = 10 * 4096;
        constexpr qsizetype HOLE_SIZE = 8 * 4096;
        image.replace(HOLE, HOLE_SIZE, QByteArray(HOLE_SIZE, '\0'));
        const QString file = dir + "/radio.rdt";
        const int fd = ::open(Std(file).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        const qsizetype tail = HOLE + HOLE_SIZE;
        QVERIFY(::ftruncate(fd, CODEPLUG_SIZE) == 0);
        QVERIFY(::pwrite(fd, image.constData(), HOLE, 0) == HOLE);
        QVERIFY(::pwrite(fd, image.constData() + tail, std::size_t(CODEPLUG_SIZE - tail), tail) ==
                ssize_t(CODEPLUG_SIZE - tail));
        QVERIFY(::close(fd) == 0);
        QVERIFY(::link(Std(file).c_str(), Std(dir + "/twin.rdt").c_str()) == 0);
        struct stat st {};
        QVERIFY(::stat(Std(file).c_str(), &st) == 0);
        QVERIFY2(st.st_blocks * 512 < qint64(CODEPLUG_SIZE), "the file system filled the holes");
        QCOMPARE(ReadFile(file), image);

        // Fill what is left.
        const int filler = ::open(Std(dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(filler >= 0);
        const QByteArray block(4096, 'f');
        while (::write(filler, block.constData(), std::size_t(block.size())) > 0) {
        }
        ::close(filler);

        const QByteArray data = MakeCodeplug({0x56, 0x57, 0x58, 0x00});
        ReplaceMethod method{};
        const FileError error = ReplaceFile(Std(file), data.constData(), CODEPLUG_SIZE, &method);
        QVERIFY(error);
        QCOMPARE(method, ReplaceMethod::inPlace);
        QCOMPARE(error.cause, FileCause::diskFull);
        QCOMPARE(error.SystemText(), std::string(std::strerror(ENOSPC)));
        QCOMPARE(ReadFile(file), image);
    }

    void killedBeforeTheRename_data() {
        QTest::addColumn<bool>("othersFile");
        // Root's row runs where root is there; the other where strace alone is.
        if (SelectedNeedsInclude("root"))
            QTest::newRow("another user's file, saved by root") << true;
        else
            QTest::newRow("own file") << false;
    }
    // A save killed after its temporary file got a name leaves that file;
    // the next save in the folder removes it, also where root's save gave
    // it the owner of the file it was to replace.
    void killedBeforeTheRename() {
        QFETCH(bool, othersFile);
        if (!HaveProgram("strace"))
            QSKIP("strace is not installed: cannot stop a save at its rename");
        if (othersFile && ::geteuid() != 0)
            QSKIP("needs root to save another user's file");
        const QString dir = folder();
        const QString file = dir + "/radio.rdt";
        QVERIFY(WriteFile(file, MakeCodeplug()));
        if (othersFile)
            QVERIFY(::chown(Std(file).c_str(), OWNER, GROUP) == 0);
        QProcess probe;
        // LeakSanitizer cannot run under a tracer.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        probe.setProcessEnvironment(env);
        probe.start("strace",
                    {"-f", "-qq", "-o", "/dev/null", "-e",
                     "inject=rename,renameat,renameat2:signal=SIGKILL",
                     QCoreApplication::applicationFilePath(), "--probe", "save", file, "7"});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.readAllStandardOutput(), QByteArray());
        QCOMPARE(ReadFile(file), MakeCodeplug());
        QCOMPARE(TemporaryFilesIn(dir).size(), 1);
        struct stat left {};
        QVERIFY(::stat(Std(dir + "/" + TemporaryFilesIn(dir).first()).c_str(), &left) == 0);
        QCOMPARE(left.st_uid, othersFile ? OWNER : ::geteuid());

        QCOMPARE(QString::fromStdString(Replace(file, MakeCodeplug({}))), QString("atomic"));
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }

    void changedAfterTheCheck_data() {
        QTest::addColumn<bool>("renamedOver");
        QTest::newRow("another file renamed over the name") << true;
        QTest::newRow("written into by a program that ignores the lock") << false;
    }
    // Another program acts right after the save's check passed: it renames
    // a file of its own over the name, or writes into the old file without
    // asking for the lock. Either way its bytes stay at the name, and the
    // save starts again and asks its check again, whose refusal it returns.
    void changedAfterTheCheck() {
        QFETCH(bool, renamedOver);
        const QString dir = folder();
        const QString file = dir + "/radio.rdt";
        const QString other = dir + "/other.rdt";
        const QByteArray old = MakeCodeplug();
        const QByteArray theirs = MakeCodeplug({0x0A, 0x0B, 0x0C, 0x0D});
        QVERIFY(WriteFile(file, old));
        QVERIFY(WriteFile(other, theirs));
        // Long ago, so that a write now shows in the time stamps.
        const struct timespec then[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, Std(file).c_str(), then, 0) == 0);
        int asked = 0;
        const ReplaceCheck check = [&](const OldFile&) -> FileError {
            if (++asked > 1)
                return Refused(FileRefusal::changed, {});
            if (renamedOver)
                return ::rename(Std(other).c_str(), Std(file).c_str()) == 0
                           ? FileError{}
                           : Refused(FileRefusal::unreadable, {});
            const int fd = ::open(Std(file).c_str(), O_WRONLY | O_CLOEXEC);
            const bool wrote = fd >= 0 && ::pwrite(fd, "\x05", 1, 9000) == 1;
            if (fd >= 0)
                ::close(fd);
            return wrote ? FileError{} : Refused(FileRefusal::unreadable, {});
        };
        const QByteArray fresh(CODEPLUG_SIZE, 7);
        const FileError error =
            ReplaceFile(Std(file), fresh.constData(), CODEPLUG_SIZE, nullptr, check);
        QCOMPARE(asked, 2);
        QCOMPARE(int(error.refusal), int(FileRefusal::changed));
        QByteArray expected = renamedOver ? theirs : old;
        if (!renamedOver)
            expected[9000] = 0x05;
        QCOMPARE(ReadFile(file), expected);
        QCOMPARE(TemporaryFilesIn(dir), QStringList());
    }

    // Saves interrupted at random: the file is always one image or the
    // other; SIGINT waits until no temporary file has a name, and after
    // SIGKILL the next save cleans up.
    void randomInterruptions() {
        const QString dir = folder();
        const QString file = dir + "/radio.rdt";
        const QByteArray images[2] = {MakeCodeplug({0x01, 0x02, 0x03, 0x04}),
                                      MakeCodeplug({0x56, 0x57, 0x58, 0x00})};
        QVERIFY(WriteFile(file, images[0]));
        QRandomGenerator* random = QRandomGenerator::global();
        for (int round = 0; round < 30; ++round) {
            const int sig = round % 2 ? SIGKILL : SIGINT;
            // Held until the child has dropped the test framework's handler.
            sigset_t hold;
            sigset_t old;
            sigemptyset(&hold);
            sigaddset(&hold, SIGINT);
            ::sigprocmask(SIG_BLOCK, &hold, &old);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::signal(SIGINT, SIG_DFL);
                ::sigprocmask(SIG_SETMASK, &old, nullptr);
                for (int i = 0;; ++i) {
                    const QByteArray& image = images[i % 2];
                    ReplaceFile(Std(file), image.constData(), CODEPLUG_SIZE);
                }
            }
            ::sigprocmask(SIG_SETMASK, &old, nullptr);
            QVERIFY(pid > 0);
            ::usleep(random->bounded(1000, 30000));
            ::kill(pid, sig);
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == sig);
            const QByteArray now = ReadFile(file);
            QVERIFY2(now == images[0] || now == images[1],
                     qPrintable(QString("round %1").arg(round)));
            if (sig == SIGINT)
                QCOMPARE(TemporaryFilesIn(dir), QStringList());
            else if (!TemporaryFilesIn(dir).isEmpty())
                QVERIFY(
                    !ReplaceFile(Std(dir + "/other.rdt"), images[0].constData(), CODEPLUG_SIZE));
            QCOMPARE(TemporaryFilesIn(dir), QStringList());
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("--probe"))
        return RunProbe(args.mid(2));
    TestReplaceFile test;
    return RunTests(test, argc, argv,
                    {{"keepsWhatTheFileWas", "root"},
                     {"ordinarySaveIsAtomic", "strace"},
                     {"staleTemporaryFiles", "root"},
                     {"defaultAclNeverWidens", "root"},
                     {"trustedAttributes", "root"},
                     {"setIdBitsKept", "root"},
                     {"sparseHardLinkOnAFullDisk", "root"},
                     {"killedBeforeTheRename", "strace"},
                     {"killedBeforeTheRename", "root,strace"}});
}

#include "tst_replacefile.moc"
