// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-cli as a program: real files, real locks, real exit statuses.
#include "catalogue.h"
#include "codeplug.h"
#include "testsupport.h"

#include <QtTest>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    int status = -1;
    QString out;
    QString err;
};

// For a sanitized quorvel-cli under strace: LeakSanitizer cannot run under
// a tracer.
void UnderStrace(QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    p.setProcessEnvironment(env);
}

// Runs quorvel-cli, or, when `args` start with "-f", strace with them.
Result Run(const QStringList& args, const std::function<void()>& childSetup = {}) {
    QProcess p;
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    if (args.value(0) == QLatin1String("-f")) {
        UnderStrace(p);
        p.start(QStringLiteral("strace"), args);
    } else
        p.start(QStringLiteral(QUORVEL_CLI_PATH), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

bool Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Holds an exclusive lock on a file, as the editor or another quorvel-cli would.
class Lock {
public:
    explicit Lock(const QString& path) : m_fd(::open(QFile::encodeName(path), O_RDONLY)) {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Lock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Bytes 8999..9002 read 01 02 03 04.
const SlotCodes KNOWN = DEFAULT_SLOT_CODES;

#ifdef QUORVEL_WRITE_SHIM
// The environment of a run with the tests' preload library in `mode`.
QProcessEnvironment ShimEnvironment(const QString& mode) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A preloaded library comes before the sanitizers' runtime.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    env.insert("LD_PRELOAD", QStringLiteral(QUORVEL_WRITE_SHIM));
    env.insert("QUORVEL_SHIM", mode);
    return env;
}
#endif

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void init();
    void helpVersionAndUsage();
    void functionsList();
    void unwritableOutput();
    void showText();
    void showJson();
    void applyPatchesOnlySlots();
    void applyAcrossFolders();
    void applyMatchesModel_data();
    void applyMatchesModel();
    void applyBadSettings_data();
    void applyBadSettings();
    void setSlots();
    void setUnknownName();
    void exportThenApply();
    void oneBadFileAmongGood_data();
    void oneBadFileAmongGood();
    void failedWriteLosesNothing();
    void fileSizeLimitFailsOnlyThoseFiles_data();
    void fileSizeLimitFailsOnlyThoseFiles();
    void writeCutShortIsPartlyWritten();
    void fileRenamedWhilePatched_data();
    void fileRenamedWhilePatched();
    void unchangedFilesAreNotWritten();
    void filesFromLists_data();
    void filesFromLists();
    void operandsThatLookLikeOptions();
    void namesStayOnOneLine();
    void exportNeverDestroysACodeplug();
    void exportRaceNeverHitsTheCodeplug();
    void exportForceOverAHardLinkOfAnotherSize();
    void exportReplacesOnlySettingsFiles_data();
    void exportReplacesOnlySettingsFiles();
    void exportChecksTheLockedFile();
    void onlyCodeplugsArePatched();
    void lengthCheckedAtTheWrite_data();
    void lengthCheckedAtTheWrite();
    void applyFollowsAFileRenamedOverTheName();
    void listEntriesThatAreNotNames();
    void failedFlushNamesOnlyWrittenFiles();
    void newFileWithoutHardLinks();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCli::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCli::helpVersionAndUsage() {
    Result r = Run({"--help"});
    QCOMPARE(r.status, 0);
    for (const char* word : {"functions", "show", "apply", "set", "export", "Exit status"})
        QVERIFY2(r.out.contains(word), word);
    r = Run({"--version"});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith("quorvel-cli 1."));

    for (const QStringList& args :
         {QStringList{}, QStringList{"bogus"}, QStringList{"show", "--json"},
          QStringList{"apply", path("s.dat")},
          QStringList{"set", path("a.rdt"), "--top-long", "nothing"}}) {
        r = Run(args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains("Try 'quorvel-cli --help'."));
    }
}

void TestCli::functionsList() {
    Result r = Run({"functions"});
    QCOMPARE(r.status, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), FUNCTION_COUNT);
    QCOMPARE(lines[6], QString(" 6  0x06  Nuisense Delete"));
    QCOMPARE(lines[33], QString("33  0xFF  -- Don't Change! --"));
    r = Run({"functions", "--lang", "it"});
    QCOMPARE(r.status, 0);
    QVERIFY(r.out.startsWith(" 0  0x00  Non Assegnato\n"));
    QVERIFY(r.out.endsWith("33  0xFF  -- Non Cambiare! --\n"));
}

// An answer that could not be written is a failure, not a success.
void TestCli::unwritableOutput() {
    QProcess p;
    p.setStandardOutputFile("/dev/full");
    p.start(QStringLiteral(QUORVEL_CLI_PATH), {"functions"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             "quorvel-cli: cannot write to standard output: " + CliSystemWords(ENOSPC) + "\n");

    // Past the file-size limit (the list is longer than 512 bytes), with SIGXFSZ
    // as a shell leaves it: a failed write too, not a silent death.
    p.setStandardOutputFile(path("functions.txt"));
    p.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(QUORVEL_CLI_PATH), {"functions"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QString("quorvel-cli: cannot write to standard output: File too large\n"));
    QCOMPARE(QFileInfo(path("functions.txt")).size(), qint64(512));
}

void TestCli::showText() {
    QVERIFY(Write(path("a.rdt"), MakeCodeplug(KNOWN)));
    QVERIFY(Write(path("b.rdt"), MakeCodeplug({0x56, 0x00, 0x20, 0xFF})));
    const Result r = Run({"show", path("a.rdt"), path("b.rdt")});
    QCOMPARE(r.status, 0); // an unknown code is flagged, not a failure
    QCOMPARE(r.err, QString());
    const QString expected = path("a.rdt") +
                             "\n"
                             "  top short     0x01  All Alert Tone On/Off\n"
                             "  bottom short  0x03  Emergency Off\n"
                             "  top long      0x02  Emergency On\n"
                             "  bottom long   0x04  Tx Power High/Low\n" +
                             path("b.rdt") +
                             "\n"
                             "  top short     0x56  Zone +\n"
                             "  bottom short  0x00  Unassigned\n"
                             "  top long      0x20  (not in the catalogue)\n"
                             "  bottom long   0xFF  (not in the catalogue)\n";
    QCOMPARE(r.out, expected);
}

void TestCli::showJson() {
    QVERIFY(Write(path("a.rdt"), MakeCodeplug({0x05, 0x26, 0x20, 0x06})));
    QVERIFY(Write(path("short.rdt"), QByteArray(100, '\0')));
    // A name with characters JSON must escape still gives a valid document.
    const QString odd = path(QString::fromUtf8("quote\"back\\slash\ttab.rdt"));
    QVERIFY(Write(odd, MakeCodeplug(KNOWN)));

    const Result r = Run({"show", "--json", "--lang", "it", path("a.rdt"), path("missing.rdt"),
                          path("short.rdt"), odd});
    QCOMPARE(r.status, 1);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonArray files = doc.object().value("files").toArray();
    QCOMPARE(files.size(), 4);

    const QJsonObject a = files[0].toObject();
    QCOMPARE(a.value("path").toString(), path("a.rdt"));
    QCOMPARE(a.value("ok").toBool(), true);
    const QJsonArray slotBytes = a.value("slots").toArray();
    QCOMPARE(slotBytes.size(), 4);
    const QStringList names = {"top short", "bottom short", "top long", "bottom long"};
    const QList<int> offsets = {8999, 9001, 9000, 9002};
    const QList<int> codes = {0x05, 0x26, 0x20, 0x06};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject s = slotBytes[i].toObject();
        QCOMPARE(s.value("slot").toString(), names[i]);
        QCOMPARE(s.value("offset").toInt(), offsets[i]);
        QCOMPARE(s.value("code").toInt(), codes[i]);
    }
    QCOMPARE(slotBytes[0].toObject().value("name").toString(), QString("Monitor"));
    QCOMPARE(slotBytes[1].toObject().value("name").toString(), QString("Tono 1750 Hz"));
    QCOMPARE(slotBytes[1].toObject().value("row").toInt(), 23);
    QCOMPARE(slotBytes[2].toObject().value("known").toBool(), false);
    QVERIFY(slotBytes[2].toObject().value("row").isNull());
    QCOMPARE(slotBytes[2].toObject().value("hex").toString(), QString("0x20"));
    QCOMPARE(slotBytes[3].toObject().value("name").toString(), QString("Cancella Disturbo"));

    QCOMPARE(files[1].toObject().value("ok").toBool(), false);
    QCOMPARE(files[1].toObject().value("error").toString(), QString("No such file or directory"));
    QVERIFY(files[2].toObject().value("error").toString().startsWith("File not Valid!"));
    QCOMPARE(files[3].toObject().value("path").toString(), odd);
    QCOMPARE(files[3].toObject().value("ok").toBool(), true);
    // Errors also reach standard error, one line a file.
    QCOMPARE(r.err.count('\n'), 2);
}

void TestCli::applyPatchesOnlySlots() {
    const QByteArray before = MakeCodeplug({0x00, 0x00, 0x00, 0x00});
    QVERIFY(Write(path("a.rdt"), before));
    // Rows: top short 5, bottom short 33 (keep), top long 24, bottom long 0.
    QVERIFY(Write(path("s.dat"), QByteArray("\x05\x21\x18\x00", 4)));
    QVERIFY(Write(path("a.rdt"), MakeCodeplug({0x01, 0x03, 0x02, 0x04})));
    const Result r = Run({"apply", path("s.dat"), path("a.rdt")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, path("a.rdt") + ": Codeplug Modified\n");
    QCOMPARE(Read(path("a.rdt")), MakeCodeplug({0x05, 0x03, 0x50, 0x00}));
}

// A batch looks names up in the folder it holds for them: each name must
// still reach the file in its own folder, whichever folder came before.
void TestCli::applyAcrossFolders() {
    QDir::setCurrent(m_dir->path());
    for (const char* folder : {"a", "b", "ab", "a/b"})
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
    const QStringList names = {"a/x.rdt",   "b/x.rdt", "a/y.rdt",      "ab/x.rdt",
                               "a/b/x.rdt", "x.rdt",   path("a/z.rdt")};
    for (const QString& name : names)
        QVERIFY(Write(QDir(m_dir->path()).absoluteFilePath(name),
                      MakeCodeplug({0x01, 0x03, 0x02, 0x04})));
    QVERIFY(Write(path("s.dat"), QByteArray("\x05\x21\x18\x00", 4)));
    const Result r = Run(QStringList{"apply", path("s.dat")} + names + QStringList{"b/x.rdt"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out,
             names.join(": Codeplug Modified\n") + ": Codeplug Modified\nb/x.rdt: unchanged\n");
    for (const QString& name : names)
        QCOMPARE(Read(QDir(m_dir->path()).absoluteFilePath(name)),
                 MakeCodeplug({0x05, 0x03, 0x50, 0x00}));
}

void TestCli::applyMatchesModel_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("slotBytes"); // codeplug's slot bytes, offset order
    QTest::newRow("four functions") << QByteArray("\x01\x02\x03\x04", 4) << QByteArray(4, '\0');
    QTest::newRow("all kept") << QByteArray(4, '\x21') << QByteArray("\x20\xFF\x58\x00", 4);
    QTest::newRow("no selection is Unassigned")
        << QByteArray("\x00\xFF\x20\x21", 4) << QByteArray("\x05\x05\x05\x05", 4);
    QTest::newRow("last rows") << QByteArray("\x20\x1F\x21\x17", 4)
                               << QByteArray("\x0E\x0D\x0C\x0B", 4);
}

void TestCli::applyMatchesModel() {
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, slotBytes);
    // The rows give the slot bytes in offset order.
    SlotCodes s{};
    for (std::size_t i = 0; i < SLOT_COUNT; ++i)
        s[i] = std::uint8_t(slotBytes[qsizetype(SLOT_FACTS[i].offset.value - FIRST_SLOT.value)]);
    QVERIFY(Write(path("s.dat"), settings));
    QVERIFY(Write(path("cli.rdt"), MakeCodeplug(s)));
    QVERIFY(Write(path("model.rdt"), MakeCodeplug(s)));

    QCOMPARE(Run({"apply", path("s.dat"), path("cli.rdt")}).status, 0);
    // The model's own apply, the way the editor runs it: load the settings,
    // then apply them to the codeplug.
    ButtonChoices choices;
    QVERIFY(LoadButtonSettings(path("s.dat").toStdString(), choices).Ok());
    QVERIFY(ApplyButtonsToCodeplug(choices, path("model.rdt").toStdString()).Ok());

    const QByteArray cli = Read(path("cli.rdt"));
    QCOMPARE(cli.size(), int(CODEPLUG_SIZE));
    QVERIFY(cli == Read(path("model.rdt")));
}

void TestCli::applyBadSettings_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    QTest::newRow("3 bytes") << "short"
                             << "File not Valid! It is 3 bytes long instead of 4.";
    QTest::newRow("a codeplug") << "codeplug"
                                << "File not Valid!";
    QTest::newRow("locked") << "locked"
                            << "the file is in use by another program (locked)";
    QTest::newRow("bytes that are no rows")
        << "abcd"
        << "File not Valid! Its bytes are not catalogue rows (0 to 33) or 0xFF.";
}

void TestCli::applyBadSettings() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QByteArray original = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("a.rdt"), original));
    if (kind == "short")
        QVERIFY(Write(path("s.dat"), QByteArray(3, '\x05')));
    else if (kind == "codeplug")
        QVERIFY(Write(path("s.dat"), original));
    else if (kind == "locked")
        QVERIFY(Write(path("s.dat"), QByteArray(4, '\x05')));
    else if (kind == "abcd")
        QVERIFY(Write(path("s.dat"), QByteArray("abcd")));
    std::unique_ptr<Lock> lock;
    if (kind == "locked") {
        lock = std::make_unique<Lock>(path("s.dat"));
        QVERIFY(lock->held());
    }
    const Result r = Run({"apply", path("s.dat"), path("a.rdt")});
    QCOMPARE(r.status, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(path("s.dat") + ": " + message), qPrintable(r.err));
    QCOMPARE(Read(path("a.rdt")), original);
}

void TestCli::setSlots() {
    QVERIFY(Write(path("a.rdt"), MakeCodeplug(KNOWN)));
    Result r = Run({"set", path("a.rdt"), "--top-long", "scegli zona", "--bottom-long=0x58"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, path("a.rdt") + ": Codeplug Modified\n");
    QCOMPARE(Read(path("a.rdt")), MakeCodeplug({0x01, 0x03, 0x18, 0x58}));

    r = Run({"set", "--top-short", "BACKLIGHT ON/OFF", path("a.rdt"), "--bottom-short",
             "-- Don't Change! --"});
    QCOMPARE(r.status, 0);
    QCOMPARE(Read(path("a.rdt")), MakeCodeplug({0x50, 0x03, 0x18, 0x58}));
}

void TestCli::setUnknownName() {
    const QByteArray original = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("a.rdt"), original));
    Result r = Run({"set", path("a.rdt"), "--top-short", "Backlite On/Off"});
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains("nearest: \"Backlight On/Off\""), qPrintable(r.err));
    r = Run({"set", path("a.rdt"), "--top-short", "0x20"});
    QCOMPARE(r.status, 2);
    QVERIFY(r.err.contains("unknown function \"0x20\""));
    QCOMPARE(Read(path("a.rdt")), original);
}

void TestCli::exportThenApply() {
    // Top long holds a code the catalogue lacks: it must travel as "keep".
    QVERIFY(Write(path("source.rdt"), MakeCodeplug({0x56, 0x1E, 0x20, 0x0E})));
    QVERIFY(Write(path("s.dat"), QByteArray("\x00\x21\xFF\x05", 4)));
    Result r = Run({"export", path("source.rdt"), path("s.dat")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, path("s.dat") + ": Settings Written\n");
    QVERIFY2(r.err.contains("top long holds 0x20"), qPrintable(r.err));
    QCOMPARE(Read(path("s.dat")), QByteArray("\x1E\x15\x21\x0E", 4)); // rows 30, 21, 33, 14

    QVERIFY(Write(path("target.rdt"), MakeCodeplug({0x00, 0x00, 0x05, 0x00})));
    r = Run({"apply", path("s.dat"), path("target.rdt")});
    QCOMPARE(r.status, 0);
    QCOMPARE(Read(path("target.rdt")), MakeCodeplug({0x56, 0x1E, 0x05, 0x0E}));
}

// Every subcommand meets each kind of bad file among good ones: the bad one
// fails with its cause and stays as it was, the good ones are still done.
void TestCli::oneBadFileAmongGood_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    const QList<std::pair<QString, QString>> faults = {
        {"missing", "No such file or directory"},
        {"262708 bytes", "File not Valid! It is 262708 bytes long instead of 262709."},
        {"262710 bytes", "File not Valid! It is 262710 bytes long instead of 262709."},
        {"locked", "the file is in use by another program (locked)"},
        {"fifo", "not a regular file"},
        {"directory", "not a regular file"},
        {"no folder", "No such file or directory"},
    };
    for (const QString command : {"show", "apply", "set", "export"}) {
        for (const auto& [fault, message] : faults)
            QTest::addRow("%s, %s", qPrintable(command), qPrintable(fault))
                << command << fault << message;
    }
}

void TestCli::oneBadFileAmongGood() {
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(QString, message);

    const QString bad = fault == "no folder" ? path("nowhere/bad.rdt") : path("bad.rdt");
    const QByteArray good = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("first.rdt"), good));
    QVERIFY(Write(path("last.rdt"), good));
    QVERIFY(Write(path("s.dat"), QByteArray("\x05\x05\x05\x05", 4)));
    std::unique_ptr<Lock> lock;
    QByteArray badBefore;
    if (fault.endsWith("bytes")) {
        badBefore = good.left(fault.left(6).toInt());
        badBefore.resize(fault.left(6).toInt(), '\x07');
        QVERIFY(Write(bad, badBefore));
    } else if (fault == "locked") {
        badBefore = good;
        QVERIFY(Write(bad, badBefore));
        lock = std::make_unique<Lock>(bad);
        QVERIFY(lock->held());
    } else if (fault == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(bad), 0600), 0);
    } else if (fault == "directory") {
        QVERIFY(QDir().mkdir(bad));
    }

    QStringList args;
    if (command == "show")
        args = {"show", path("first.rdt"), bad, path("last.rdt")};
    else if (command == "apply")
        args = {"apply", path("s.dat"), path("first.rdt"), bad, path("last.rdt")};
    else if (command == "set")
        args = {"set", "--top-short", "Monitor", path("first.rdt"), bad, path("last.rdt")};
    else
        args = {"export", bad, path("out.dat")};

    const Result r = Run(args);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, "quorvel-cli: " + bad + ": " + message + "\n");
    if (!badBefore.isEmpty()) {
        lock.reset();
        QCOMPARE(Read(bad), badBefore);
    }

    const QByteArray patched = MakeCodeplug({0x05, 0x05, 0x05, 0x05});
    if (command == "show") {
        QCOMPARE(r.out.count("All Alert Tone On/Off"), 2);
    } else if (command == "apply") {
        QCOMPARE(Read(path("first.rdt")), patched);
        QCOMPARE(Read(path("last.rdt")), patched);
        QCOMPARE(r.out.count("Codeplug Modified"), 2);
    } else if (command == "set") {
        QCOMPARE(Read(path("first.rdt")), MakeCodeplug({0x05, 0x03, 0x02, 0x04}));
        QCOMPARE(Read(path("last.rdt")), MakeCodeplug({0x05, 0x03, 0x02, 0x04}));
    } else {
        QVERIFY(!QFile::exists(path("out.dat")));
        QVERIFY(r.out.isEmpty());
    }
}

// A write that the system refuses (file size limit) leaves the old contents:
// apply fails before its first byte lands, export refuses before writing and
// names the limit.
void TestCli::failedWriteLosesNothing() {
    const QByteArray original = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("a.rdt"), original));
    QVERIFY(Write(path("s.dat"), QByteArray("\x05\x05\x05\x05", 4)));
    QVERIFY(Write(path("old.dat"), QByteArray("\x01\x02\x03\x04", 4)));
    const auto limitFileSize = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{2, 2};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    Result r = Run({"apply", path("s.dat"), path("a.rdt")}, limitFileSize);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, "quorvel-cli: " + path("a.rdt") +
                        ": the file-size limit of this process (ulimit -f) is 2 bytes, below the "
                        "9003 bytes to write; not written\n");
    QCOMPARE(Read(path("a.rdt")), original);

    r = Run({"export", path("a.rdt"), path("old.dat")}, limitFileSize);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, "quorvel-cli: " + path("old.dat") +
                        ": the file-size limit of this process (ulimit -f) is 2 bytes, below the "
                        "4 bytes to write; not written\n");
    QCOMPARE(Read(path("old.dat")), QByteArray("\x01\x02\x03\x04", 4));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void TestCli::fileSizeLimitFailsOnlyThoseFiles_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("apply") << QStringList{"apply", "s.dat"};
    QTest::newRow("set") << QStringList{"set",           "--top-short", "Monitor", "--bottom-short",
                                        "Emergency Off", "--top-long",  "0x02",    "--bottom-long",
                                        "0x04"};
}

// Under `ulimit -f 8` (4,096 bytes, below the slots at 8999), with SIGXFSZ
// as a shell leaves it: each codeplug that needs a write is refused with the
// limit and left as it was, and the lines of the others are all there.
void TestCli::fileSizeLimitFailsOnlyThoseFiles() {
    QFETCH(QStringList, command);
    QDir::setCurrent(m_dir->path());
    QVERIFY(Write(path("s.dat"), QByteArray("\x05\x03\x02\x04", 4)));
    const QByteArray done = MakeCodeplug({0x05, 0x03, 0x02, 0x04});
    const QByteArray original = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("same1.rdt"), done));
    QVERIFY(Write(path("r1.rdt"), original));
    QVERIFY(Write(path("same2.rdt"), done));
    QVERIFY(Write(path("r2.rdt"), original));
    const Result r = Run(command + QStringList{"same1.rdt", "r1.rdt", "same2.rdt", "r2.rdt"}, [] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{8 * 512, 8 * 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString("same1.rdt: unchanged\nsame2.rdt: unchanged\n"));
    const QString refusal = ": the file-size limit of this process (ulimit -f) is 4096 bytes, "
                            "below the 9003 bytes to write; not written\n";
    QCOMPARE(r.err, "quorvel-cli: r1.rdt" + refusal + "quorvel-cli: r2.rdt" + refusal);
    QCOMPARE(Read(path("r1.rdt")), original);
    QCOMPARE(Read(path("r2.rdt")), original);
}

// A patch whose write stops after two of its four bytes says so: the file
// holds part of the new choices, which "Input/output error" alone hides.
void TestCli::writeCutShortIsPartlyWritten() {
#ifndef QUORVEL_WRITE_SHIM
    QSKIP("no preload library to cut a write short on this system");
#else
    const QByteArray original = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("a.rdt"), original));
    QProcess p;
    QProcessEnvironment env = ShimEnvironment("fail");
    env.insert("QUORVEL_SHIM_AFTER", "2");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUORVEL_CLI_PATH),
            {"set", path("a.rdt"), "--top-short", "0x01", "--bottom-short", "0x01", "--top-long",
             "0x01", "--bottom-long", "0x01"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             "quorvel-cli: " + path("a.rdt") +
                 ": partly written, the file now holds part of the new content and part of the "
                 "old: Input/output error\n");
    const QByteArray now = Read(path("a.rdt"));
    QCOMPARE(now.size(), original.size());
    QCOMPARE(now.mid(8999, 2), QByteArray("\x01\x01", 2));
    QCOMPARE(now.mid(9001, 2), original.mid(9001, 2));
#endif
}

void TestCli::fileRenamedWhilePatched_data() {
    QTest::addColumn<bool>("otherFileOver");
    QTest::newRow("renamed away") << false;
    QTest::newRow("another file renamed over it") << true;
}

// Another program renames the codeplug away, or another file over its name,
// while set patches it: the patch went to a file no longer at the name, so
// the name is not reported modified, and a file now there is left alone.
void TestCli::fileRenamedWhilePatched() {
#ifndef QUORVEL_WRITE_SHIM
    QSKIP("no preload library to rename a file during a write on this system");
#else
    QFETCH(bool, otherFileOver);
    const QByteArray original = MakeCodeplug({0x05, 0x03, 0x02, 0x04});
    const QByteArray other = MakeCodeplug({0x0A, 0x0B, 0x0C, 0x0D});
    QVERIFY(Write(path("a.rdt"), original));
    QVERIFY(Write(path("other.rdt"), other));
    QProcess p;
    QProcessEnvironment env = ShimEnvironment("rename");
    env.insert("QUORVEL_SHIM_FROM", otherFileOver ? path("other.rdt") : path("a.rdt"));
    env.insert("QUORVEL_SHIM_TO", otherFileOver ? path("a.rdt") : path("moved.rdt"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUORVEL_CLI_PATH), {"set", path("a.rdt"), "--top-short", "0x01"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QString());
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             "quorvel-cli: " + path("a.rdt") +
                 ": another program renamed or replaced the file while it was being patched; "
                 "the file now at this name was not patched\n");
    if (otherFileOver)
        QCOMPARE(Read(path("a.rdt")), other);
    else
        QVERIFY(!QFileInfo::exists(path("a.rdt")));
#endif
}

// A file that already holds the choices is reported, not rewritten.
void TestCli::unchangedFilesAreNotWritten() {
    QVERIFY(Write(path("a.rdt"), MakeCodeplug({0x05, 0x03, 0x02, 0x04})));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    QFile file(path("a.rdt"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(before, QFileDevice::FileModificationTime));
    file.close();
    const Result r = Run({"set", path("a.rdt"), "--top-short", "Monitor"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, path("a.rdt") + ": unchanged\n");
    QCOMPARE(QFileInfo(path("a.rdt")).lastModified(), before);
}

void TestCli::filesFromLists_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("file, lines") << "lines";
    QTest::newRow("standard input, lines") << "stdin";
    QTest::newRow("file, NUL-separated") << "null";
}

// Codeplugs named in a list, as well as on the command line: any number, any
// name (a newline in a name needs the NUL-separated form).
void TestCli::filesFromLists() {
    QFETCH(QString, mode);
    QVERIFY(Write(path("s.dat"), QByteArray("\x05\x05\x05\x05", 4)));
    const QString odd = path("new\nline.rdt");
    QStringList names = {path("named.rdt"), path("one.rdt"), path("two.rdt")};
    if (mode == "null")
        names << odd;
    for (const QString& name : names)
        QVERIFY(Write(name, MakeCodeplug(KNOWN)));
    const QByteArray separator = mode == "null" ? QByteArray(1, '\0') : QByteArray("\n");
    QByteArray list;
    for (int i = 1; i < names.size(); ++i)
        list += QFile::encodeName(names[i]) + separator;
    list += separator; // an empty entry is skipped

    QStringList args = {"apply", path("s.dat"), names[0]};
    if (mode == "stdin") {
        args << "--files-from"
             << "-";
    } else {
        QVERIFY(Write(path("list"), list));
        args << "--files-from=" + path("list");
    }
    if (mode == "null")
        args << "-0";
    QProcess p;
    p.start(QStringLiteral(QUORVEL_CLI_PATH), args);
    QVERIFY(p.waitForStarted());
    if (mode == "stdin")
        p.write(list);
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).count(": Codeplug Modified\n"),
             names.size());
    for (const QString& name : names)
        QCOMPARE(Read(name), MakeCodeplug({0x05, 0x05, 0x05, 0x05}));

    const Result missing = Run({"show", "--files-from", path("no-such-list")});
    QCOMPARE(missing.status, 2);
    QVERIFY2(missing.err.contains("cannot read the list"), qPrintable(missing.err));
}

// Before "--" an operand that looks like an option is an error, never help
// and never a file; after it, it is a file.
void TestCli::operandsThatLookLikeOptions() {
    const QByteArray original = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("s.dat"), QByteArray("\x05\x05\x05\x05", 4)));
    QVERIFY(Write(path("-h"), original));
    QDir::setCurrent(m_dir->path());
    for (const QStringList& args :
         {QStringList{"apply", "s.dat", "-h"}, QStringList{"apply", "s.dat", "--help"},
          QStringList{"show", "-x"}}) {
        const Result r = Run(args);
        QCOMPARE(r.status, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains("unknown option"), qPrintable(r.err));
    }
    QCOMPARE(Read(path("-h")), original);
    Result r = Run({"apply", "s.dat", "--", "-h"});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QString("-h: Codeplug Modified\n"));

    // A set that names only "-- Don't Change! --" has nothing to write.
    r = Run({"set", "--top-short", "-- Don't Change! --", "--", "-h"});
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains("nothing to write"), qPrintable(r.err));
}

// Every message is one line whatever the name holds, and JSON carries a name
// that is not UTF-8 byte for byte.
void TestCli::namesStayOnOneLine() {
    QDir::setCurrent(m_dir->path());
    // Names as raw bytes: a newline, and Latin-1 that is not UTF-8. They come
    // through a list, since arguments would be decoded on the way.
    const QByteArray newline("bad\nname.rdt");
    const QByteArray latin1("caf\xE9.rdt");
    const auto create = [](const QByteArray& name, const QByteArray& data) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool ok = fd >= 0 && ::write(fd, data.constData(), std::size_t(data.size())) ==
                                       ssize_t(data.size());
        return fd >= 0 && ::close(fd) == 0 && ok;
    };
    QVERIFY(create(newline, QByteArray(5, '\0')));
    QVERIFY(create(latin1, MakeCodeplug(KNOWN)));
    QVERIFY(Write(path("list"), newline + '\0' + latin1 + '\0'));

    QProcess p;
    p.start(QStringLiteral(QUORVEL_CLI_PATH), {"show", "--json", "-0", "--files-from", "list"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(err, QByteArray("quorvel-cli: 'bad'$'\\n''name.rdt': File not Valid! It is 5 bytes "
                             "long instead of 262709.\n"));
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    const QJsonArray files = doc.object().value("files").toArray();
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[0].toObject().value("path").toString(), QString("bad\nname.rdt"));
    QVERIFY(!files[0].toObject().contains("path_bytes"));
    QCOMPARE(files[1].toObject().value("path_bytes").toString(), QString(latin1.toHex()));
    QVERIFY(files[1].toObject().value("ok").toBool());

    p.start(QStringLiteral(QUORVEL_CLI_PATH), {"show", "-0", "--files-from", "list"});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY(p.readAllStandardOutput().startsWith("'caf'$'\\351''.rdt'\n"));

    // Spaces at either end are kept inside quotes, so a script that splits
    // at ": " gets the name whole.
    QVERIFY(Write(path(" lead.rdt"), MakeCodeplug(KNOWN)));
    QVERIFY(Write(path("trail.rdt "), MakeCodeplug(KNOWN)));
    const Result r = Run({"set", " lead.rdt", "trail.rdt ", "--top-short", "0x05"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.out, QString("' lead.rdt': Codeplug Modified\n'trail.rdt ': Codeplug Modified\n"));
    const Result missing = Run({"show", "it's gone.rdt"});
    QVERIFY2(missing.err.startsWith("quorvel-cli: \"it's gone.rdt\": "), qPrintable(missing.err));
}

void TestCli::exportNeverDestroysACodeplug() {
    const QByteArray codeplug = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("a.rdt"), codeplug));
    QVERIFY(Write(path("b.rdt"), MakeCodeplug({0x05, 0x05, 0x05, 0x05})));

    Result r = Run({"export", path("a.rdt"), path("b.rdt")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("is not a button settings file (262709 bytes); not replaced"),
             qPrintable(r.err));
    QCOMPARE(Read(path("b.rdt")), MakeCodeplug({0x05, 0x05, 0x05, 0x05}));

    // Not even with --force, through another name of the same file.
    QVERIFY(QFile::link(path("a.rdt"), path("link.dat")));
    for (const QString& target : {path("a.rdt"), path("link.dat")}) {
        r = Run({"export", "--force", path("a.rdt"), target});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("is the codeplug being exported"), qPrintable(r.err));
    }
    QCOMPARE(Read(path("a.rdt")), codeplug);

    r = Run({"export", "--force", path("a.rdt"), path("b.rdt")});
    QCOMPARE(r.status, 0);
    QCOMPARE(Read(path("b.rdt")), QByteArray("\x01\x03\x02\x04", 4));
}

// Another program flips the target between a settings file and a link to
// the codeplug while exports run: the codeplug is never written, and each
// run says what it did. strace, where there is one, holds every stat call
// of the export back a little, so that flips land between its look at the
// target and its write.
void TestCli::exportRaceNeverHitsTheCodeplug() {
    QDir::setCurrent(m_dir->path());
    const QByteArray codeplug = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("club.rdt"), codeplug));
    QVERIFY(Write(path("club.dat"), QByteArray("\x00\x00\x21\x00", 4)));
    const pid_t flipper = ::fork();
    QVERIFY(flipper >= 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } stop{flipper};
    if (flipper == 0) {
        ::alarm(120); // never outlives a test that died
        for (;;) {
            ::unlink("flip.link");
            if (::symlink("club.rdt", "flip.link") == 0)
                ::rename("flip.link", "club.dat");
            ::usleep(300);
            const int fd = ::open("flip.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t n = ::write(fd, "\x00\x00\x21\x00", 4);
                ::close(fd);
                ::rename("flip.dat", "club.dat");
            }
            ::usleep(300);
        }
    }
    const QStringList refusals = {
        "quorvel-cli: club.dat: is the codeplug being exported; not replaced\n",
        "quorvel-cli: club.dat: another program replaced the file while it was in use; not "
        "written\n"};
    const QStringList slow = HaveProgram("strace")
                                 ? QStringList{"-f",
                                               "-qq",
                                               "-o",
                                               "/dev/null",
                                               "-e",
                                               "inject=newfstatat:delay_enter=1000",
                                               QUORVEL_CLI_PATH}
                                 : QStringList{};
    int written = 0;
    int refused = 0;
    for (int run = 0; run < 300 && !QTest::currentTestFailed(); ++run) {
        const Result r = Run(slow + QStringList{"export", "club.rdt", "club.dat"});
        if (r.status == 0) {
            ++written;
            QVERIFY2(r.out == "club.dat: Settings Written\n" && r.err.isEmpty(),
                     qPrintable(r.out + r.err));
        } else {
            ++refused;
            QVERIFY2(r.status == 1 && r.out.isEmpty() && refusals.contains(r.err),
                     qPrintable(QString::number(r.status) + r.out + r.err));
        }
        QVERIFY2(Read(path("club.rdt")) == codeplug, qPrintable(QString("run %1").arg(run)));
    }
    qInfo("%d written, %d refused", written, refused);
    QCOMPARE(Read(path("club.rdt")), codeplug);
}

// A file with another name can only be rewritten where it is, and one of
// another length not without a moment in which it is torn: refused whole.
void TestCli::exportForceOverAHardLinkOfAnotherSize() {
    QVERIFY(Write(path("a.rdt"), MakeCodeplug(KNOWN)));
    const QByteArray notes("ten bytes!");
    QVERIFY(Write(path("notes.txt"), notes));
    QVERIFY(::link(QFile::encodeName(path("notes.txt")), QFile::encodeName(path("twin.txt"))) == 0);
    const Result r = Run({"export", "--force", path("a.rdt"), path("notes.txt")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains("is 10 bytes long instead of 4") && r.err.contains("not written"),
             qPrintable(r.err));
    QCOMPARE(Read(path("notes.txt")), notes);
    QCOMPARE(Read(path("twin.txt")), notes);
}

void TestCli::exportReplacesOnlySettingsFiles_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("refusal"); // empty: replaced without --force
    const QString notRows = "its bytes are not catalogue rows 0 to 33 or 0xFF";
    QTest::newRow("text of four bytes") << QByteArray("abcd") << notRows;
    QTest::newRow("one byte past the last row") << QByteArray("\x00\x00\x00\x22", 4) << notRows;
    QTest::newRow("0xFE") << QByteArray("\xFE\x01\x01\x01", 4) << notRows;
    QTest::newRow("last rows") << QByteArray("\x21\x20\x21\x20", 4) << QString();
    QTest::newRow("empty selections") << QByteArray("\xFF\xFF\xFF\xFF", 4) << QString();
    QTest::newRow("empty file") << QByteArray() << "0 bytes";
    QTest::newRow("three bytes") << QByteArray("\x01\x01\x01", 3) << "3 bytes";
    QTest::newRow("five bytes") << QByteArray("\x01\x01\x01\x01\x01", 5) << "5 bytes";
}

// Without --force, export replaces only what apply would read as settings:
// anything else is named, left byte for byte, and the status says so.
void TestCli::exportReplacesOnlySettingsFiles() {
    QFETCH(QByteArray, before);
    QFETCH(QString, refusal);
    QVERIFY(Write(path("a.rdt"), MakeCodeplug(KNOWN)));
    const QByteArray exported("\x01\x03\x02\x04", 4);
    QVERIFY(Write(path("t.dat"), before));
    Result r = Run({"export", path("a.rdt"), path("t.dat")});
    if (refusal.isEmpty()) {
        QCOMPARE(r.err, QString());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, path("t.dat") + ": Settings Written\n");
        QCOMPARE(Read(path("t.dat")), exported);
        return;
    }
    QCOMPARE(r.err, "quorvel-cli: " + path("t.dat") +
                        ": exists and is not a button settings file (" + refusal +
                        "); not replaced (--force replaces it)\n");
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString());
    QCOMPARE(Read(path("t.dat")), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    r = Run({"export", "--force", path("a.rdt"), path("t.dat")});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QCOMPARE(Read(path("t.dat")), exported);
}

// The settings file is looked at under the export's lock, right before the
// replace: another program that ignores the lock rewrites it in place while
// the export holds it (strace holds the export's reads back), and what it
// wrote is what the export finds and keeps.
void TestCli::exportChecksTheLockedFile() {
    if (!HaveProgram("strace"))
        QSKIP("strace is not installed: cannot hold an export between its lock and its check");
    QVERIFY(Write(path("a.rdt"), MakeCodeplug(KNOWN)));
    const QString target = path("t.dat");
    QVERIFY(Write(target, QByteArray("\x05\x05\x05\x05", 4)));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(target), &st) == 0);

    QProcess p;
    UnderStrace(p);
    p.start("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=pread64", "-e",
                       "inject=pread64:delay_enter=1500000", QUORVEL_CLI_PATH, "export",
                       path("a.rdt"), target});
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino)) + " ";
    QElapsedTimer timer;
    timer.start();
    while (!ReadFile("/proc/locks").contains(inode) && timer.elapsed() < 20000)
        QTest::qWait(10);
    QVERIFY2(ReadFile("/proc/locks").contains(inode), "the export never locked the target");
    // The same file, other bytes: a rename would be another file.
    const int fd = ::open(QFile::encodeName(target), O_WRONLY);
    QVERIFY(fd >= 0);
    const bool written = ::pwrite(fd, "abcd", 4, 0) == 4;
    ::close(fd);
    QVERIFY(written);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             "quorvel-cli: " + target +
                 ": exists and is not a button settings file (its bytes are not catalogue rows 0 "
                 "to 33 or 0xFF); not replaced (--force replaces it)\n");
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(Read(target), QByteArray("abcd"));
}

// A file of a codeplug's length without the codeplug prefix is left alone
// unless --force says otherwise; loading it is another matter (the model).
void TestCli::onlyCodeplugsArePatched() {
    QByteArray download = MakeCodeplug(KNOWN);
    download.replace(0, 5, QByteArray("MZ\x90\x00\x03", 5));
    QVERIFY(Write(path("s.dat"), QByteArray("\x05\x05\x05\x05", 4)));
    for (const QStringList& command :
         {QStringList{"apply", path("s.dat")}, QStringList{"set", "--top-short", "0x05"}}) {
        QVERIFY(Write(path("download.rdt"), download));
        Result r = Run(command + QStringList{path("download.rdt")});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.err, "quorvel-cli: " + path("download.rdt") +
                            ": does not look like a codeplug (it does not start with \"DfuSe\" "
                            "and \"Target\"); not changed (--force patches it anyway)\n");
        QCOMPARE(Read(path("download.rdt")), download);

        r = Run(command + QStringList{"--force", path("download.rdt")});
        QCOMPARE(r.status, 0);
        QCOMPARE(SlotCodesOf(Read(path("download.rdt")))[0], std::uint8_t(0x05));
    }
}

void TestCli::lengthCheckedAtTheWrite_data() {
    QTest::addColumn<int>("newLength");
    QTest::newRow("truncated to nothing") << 0;
    QTest::newRow("grown by 100 bytes") << int(CODEPLUG_SIZE) + 100;
}

// Another program that ignores the lock cuts or grows the codeplug between
// the open and the write (strace holds the read back while it does): the
// file is not written, and the length it has is named.
void TestCli::lengthCheckedAtTheWrite() {
    QFETCH(int, newLength);
    if (!HaveProgram("strace"))
        QSKIP("strace is not installed: cannot hold an apply between its check and its write");
    const QString file = path("r.rdt");
    QVERIFY(Write(file, MakeCodeplug(KNOWN)));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(file), &st) == 0);

    QProcess p;
    UnderStrace(p);
    p.start("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=pread64", "-e",
                       "inject=pread64:delay_enter=1500000", QUORVEL_CLI_PATH, "set", file,
                       "--top-short", "0x05"});
    // The apply holds its lock from the open to the end: once /proc/locks
    // shows it, the read is being held back.
    const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino)) + " ";
    QElapsedTimer timer;
    timer.start();
    while (!ReadFile("/proc/locks").contains(inode) && timer.elapsed() < 20000)
        QTest::qWait(10);
    QVERIFY2(ReadFile("/proc/locks").contains(inode), "the apply never took its lock");
    QByteArray expected = MakeCodeplug(KNOWN);
    expected.resize(newLength, '+');
    QVERIFY(::truncate(QFile::encodeName(file), newLength) == 0);
    if (newLength > int(CODEPLUG_SIZE))
        QVERIFY(Write(file, expected));
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QString("quorvel-cli: %1: File not Valid! It is %2 bytes long instead of 262709.\n")
                 .arg(file)
                 .arg(newLength));
    QCOMPARE(Read(file), expected);
}

// A save renames a new codeplug over the name while an apply waits for its
// lock (strace holds the lock call back): the apply patches the file that
// has the name, never the old one.
void TestCli::applyFollowsAFileRenamedOverTheName() {
    if (!HaveProgram("strace"))
        QSKIP("strace is not installed: cannot hold an apply before its lock");
    const QString file = path("r.rdt");
    const QByteArray fresh = MakeCodeplug({0x0A, 0x0A, 0x0A, 0x0A});
    QVERIFY(Write(file, MakeCodeplug(KNOWN)));
    QVERIFY(Write(path("new.rdt"), fresh));
    QProcess p;
    UnderStrace(p);
    p.start("strace", {"-f", "-qq", "-o", path("trace"), "-e", "trace=flock", "-e",
                       "inject=flock:delay_enter=1500000:when=1", QUORVEL_CLI_PATH, "set", file,
                       "--top-short", "0x05"});
    // strace writes a call's name and arguments as it enters it, and the
    // rest of the line once it returns: while the trace holds "flock(" and
    // no result, the first lock call is being held back.
    QElapsedTimer timer;
    timer.start();
    while (!ReadFile(path("trace")).contains("flock(") && timer.elapsed() < 20000)
        QTest::qWait(10);
    QVERIFY2(ReadFile(path("trace")).contains("flock("), "the apply never called flock");
    QVERIFY(::rename(QFile::encodeName(path("new.rdt")), QFile::encodeName(file)) == 0);
    const QByteArray atTheRename = ReadFile(path("trace"));
    QVERIFY2(!atTheRename.contains("DELAYED"),
             "the lock call returned before the rename: " + atTheRename);
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(ReadFile(path("trace")).contains("(DELAYED)"), ReadFile(path("trace")).constData());
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
    QCOMPARE(p.exitCode(), 0);
    QByteArray expected = fresh;
    expected[qsizetype(SLOT_TOP_SHORT.value)] = 0x05;
    QCOMPARE(Read(file), expected);
}

// A list holds names: an entry that cannot be one names no file, is an
// error of its own, and is never echoed whole; an unreadable list says why.
void TestCli::listEntriesThatAreNotNames() {
    QDir::setCurrent(m_dir->path());
    const QByteArray codeplug = MakeCodeplug(KNOWN);
    QVERIFY(Write(path("r.rdt"), codeplug));
    QByteArray list = QByteArray("r.rdt\0ignored\n", 14) + QByteArray(20 << 20, 'x') + "\n";
    QProcess p;
    p.start(QStringLiteral(QUORVEL_CLI_PATH), {"set", "--files-from", "-", "--top-short", "0x05"});
    QVERIFY(p.waitForStarted());
    p.write(list);
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(
        lines[0].startsWith("quorvel-cli: 'r.rdt'$'\\000''ignored': the list entry holds a NUL"),
        qPrintable(lines[0]));
    QVERIFY2(lines[1].contains("a list entry of 20971520 bytes") && lines[1].size() < 300,
             qPrintable(lines[1].left(300)));
    QCOMPARE(Read(path("r.rdt")), codeplug);

    const Result r = Run({"show", "--files-from", m_dir->path()});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, "quorvel-cli: " + m_dir->path() +
                        ": the list could not be read to its end: Is a directory\n");
}

// The batch's flush fails: the file that was written says so in the
// system's words, the one left as it was is still just unchanged.
void TestCli::failedFlushNamesOnlyWrittenFiles() {
    if (!HaveProgram("strace"))
        QSKIP("strace is not installed: cannot make the flush fail");
    QDir::setCurrent(m_dir->path());
    QVERIFY(Write(path("same.rdt"), MakeCodeplug({0x05, 0x03, 0x02, 0x04})));
    QVERIFY(Write(path("new.rdt"), MakeCodeplug(KNOWN)));
    const Result r = Run({"-f", "-qq", "-o", "/dev/null", "-e", "inject=syncfs:error=EIO",
                          QUORVEL_CLI_PATH, "set", "same.rdt", "new.rdt", "--top-short", "0x05"});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString("same.rdt: unchanged\n"));
    QCOMPARE(r.err, "quorvel-cli: new.rdt: written, but not flushed to disk: " +
                        CliSystemWords(EIO) + "\n");
}

// A folder whose file system has no hard links (FAT on a memory stick)
// refuses the link that names a new file: it is named by a rename that
// replaces nothing instead.
void TestCli::newFileWithoutHardLinks() {
    if (!HaveProgram("strace"))
        QSKIP("strace is not installed: cannot refuse the link");
    QDir::setCurrent(m_dir->path());
    QVERIFY(Write(path("radio.rdt"), MakeCodeplug(KNOWN)));
    // The first link gives the unnamed temporary file its temporary name.
    const Result r = Run({"-f", "-qq", "-o", "/dev/null", "-e", "inject=linkat:error=EPERM:when=2",
                          QUORVEL_CLI_PATH, "export", "radio.rdt", "new.dat"});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QString("new.dat: Settings Written\n"));
    QCOMPARE(Read(path("new.dat")).size(), qsizetype(4));
    QCOMPARE(QDir(m_dir->path()).entryList({".quorvel-save-*"}, QDir::Hidden | QDir::Files),
             QStringList());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestCli test;
    return RunTests(test, argc, argv,
                    {{"exportChecksTheLockedFile", "strace"},
                     {"lengthCheckedAtTheWrite", "strace"},
                     {"applyFollowsAFileRenamedOverTheName", "strace"},
                     {"failedFlushNamesOnlyWrittenFiles", "strace"},
                     {"newFileWithoutHardLinks", "strace"}});
}
#include "tst_cli.moc"
