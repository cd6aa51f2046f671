// The codeplug document on real files: load, save and apply, their outcomes,
// and what each leaves in the document and on disk.
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

using Rows = std::array<int, 4>; // in SLOT_ORDER

QByteArray ImageOf(const CCodeplugDocument& doc) {
    return QByteArray(reinterpret_cast<const char*>(doc.Codeplug().Data()), CODEPLUG_SIZE);
}

const Rows ALL_DONT_CHANGE = {ROW_DONT_CHANGE, ROW_DONT_CHANGE, ROW_DONT_CHANGE, ROW_DONT_CHANGE};

// Probe mode: the test program runs one operation in a process of its own,
// so that strace can watch it or make its system calls fail, and prints
// what came of it.
//   --probe load KNOWN PATH        loads KNOWN, then PATH
//   --probe loadsettings PATH
//   --probe apply PATH R R R R     applies rows in SLOT_ORDER
int RunProbe(const QStringList& args) {
    const QString op = args.value(0);
    Outcome outcome;
    bool unchanged = true;
    if (op == QLatin1String("load")) {
        CCodeplugDocument doc;
        if (!doc.LoadCodeplug(Std(args.value(1))).Ok())
            return 2;
        doc.SetChoice(SLOT_TOP_LONG, 7);
        const QByteArray image = ImageOf(doc);
        const ButtonChoices choices = doc.Choices();
        outcome = doc.LoadCodeplug(Std(args.value(2)));
        unchanged = ImageOf(doc) == image && doc.Choices() == choices &&
                    doc.Path() == Std(args.value(1)) && doc.IsModified();
    } else if (op == QLatin1String("loadsettings")) {
        ButtonChoices choices = ButtonChoices({5, 6, 7, 8});
        outcome = LoadButtonSettings(Std(args.value(1)), choices);
        unchanged = choices == ButtonChoices({5, 6, 7, 8});
    } else if (op == QLatin1String("apply")) {
        Rows rows{};
        for (std::size_t i = 0; i < SLOT_COUNT; ++i)
            rows[i] = args.value(static_cast<int>(i) + 2).toInt();
        outcome = ApplyButtonsToCodeplug(ButtonChoices(rows), Std(args.value(1)));
        unchanged = !outcome.changed;
    } else {
        return 2;
    }
    std::printf("failure=%d changed=%d unchanged=%d errno=%d\n", int(outcome.failure),
                int(outcome.changed), int(unchanged), outcome.error.systemCode);
    return 0;
}

// Runs the probe under strace with `straceArgs`; its output line, or the
// reason it gave none.
QString StraceProbe(const QStringList& straceArgs, const QStringList& probeArgs) {
    QProcess process;
    // LeakSanitizer cannot run under a tracer; this process checks for leaks.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("strace"),
                  QStringList{"-f", "-qq"} + straceArgs +
                      QStringList{QCoreApplication::applicationFilePath(), "--probe"} + probeArgs);
    if (!process.waitForFinished(60000))
        return QStringLiteral("probe did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("probe failed: ") +
               QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

Q_DECLARE_METATYPE(Rows)

class TestCodeplug : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A document that has loaded `file`, holding the default slot codes.
    void loadKnown(CCodeplugDocument& doc, const QString& file) {
        QVERIFY(WriteFile(file, MakeCodeplug()));
        const Outcome outcome = doc.LoadCodeplug(Std(file));
        QVERIFY(outcome.Ok());
        QCOMPARE(doc.Choices().Rows(), (Rows{1, 3, 2, 4}));
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void makeFileTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("windows path") << "C:\\Radio\\Home.rdt"
                                      << "Home.rdt";
        QTest::newRow("dotted folder") << "C:\\Old.Dir\\Home"
                                       << "Home";
        QTest::newRow("posix path") << "/home/op/radios/club.rdt"
                                    << "club.rdt";
        QTest::newRow("drive only") << "C:Home.rdt"
                                    << "Home.rdt";
        QTest::newRow("bare name") << "Home"
                                   << "Home";
    }
    void makeFileTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(QString::fromStdString(MakeFileTitle(Std(path))), title);
    }

    // Bytes 01 02 03 04 at 8999..9002 show in screen order: top short,
    // bottom short, top long, bottom long.
    void loadShowsTheSlotsInScreenOrder() {
        CCodeplugDocument doc;
        QVERIFY(!doc.IsModified());
        const QString file = path("known.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug()));
        const Outcome outcome = doc.LoadCodeplug(Std(file));
        QVERIFY(outcome.Ok());
        QCOMPARE(outcome.notice, std::optional<Notice>(Notice::CodeplugLoaded));
        QVERIFY(!outcome.HasUnknownSlots());
        QCOMPARE(doc.Choices().Rows(), (Rows{1, 3, 2, 4}));
        QCOMPARE(doc.Choices().Row(SLOT_TOP_LONG), 2);
        QCOMPARE(doc.Choices().Row(SLOT_BOTTOM_SHORT), 3);
        QCOMPARE(ImageOf(doc), MakeCodeplug());
        QCOMPARE(doc.Path(), Std(file));
        QVERIFY(!doc.IsModified());
    }

    // A byte the catalogue does not hold is reported and shown as
    // "-- Don't Change! --", so saving and applying keep it.
    void unknownBytesAreReportedAndKept() {
        const QString file = path("unknown.rdt");
        const QByteArray original = MakeCodeplug({0x01, 0x03, 0x20, 0xFF});
        QVERIFY(WriteFile(file, original));
        CCodeplugDocument doc;
        const Outcome outcome = doc.LoadCodeplug(Std(file));
        QVERIFY(outcome.Ok());
        QCOMPARE(outcome.unknownSlots, (std::array<bool, 4>{false, false, true, true}));
        QCOMPARE(doc.Choices().Rows(), (Rows{1, 3, ROW_DONT_CHANGE, ROW_DONT_CHANGE}));
        QCOMPARE(doc.Path(), Std(file));

        doc.SetChoice(SLOT_TOP_SHORT, 30); // Zone +
        const QString saved = path("unknown-saved.rdt");
        QVERIFY(doc.SaveCodeplug(Std(saved)).Ok());
        QCOMPARE(ReadFile(saved), MakeCodeplug({0x56, 0x03, 0x20, 0xFF}));

        const QString target = path("unknown-target.rdt");
        QVERIFY(WriteFile(target, MakeCodeplug({0x05, 0x06, 0x07, 0x08})));
        QVERIFY(doc.ApplyButtonsToCodeplug(Std(target)).Ok());
        QCOMPARE(ReadFile(target), MakeCodeplug({0x56, 0x03, 0x07, 0x08}));
    }

    void failedLoadChangesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("cause");
        QTest::addColumn<qulonglong>("length");
        QTest::newRow("missing") << "missing.rdt" << QByteArray() << int(Failure::open)
                                 << int(FileCause::fileNotFound) << 0ull;
        QTest::newRow("one byte short") << "short.rdt" << MakeCodeplug({}, CODEPLUG_SIZE - 1)
                                        << int(Failure::notValid) << 0 << 262708ull;
        QTest::newRow("one byte long") << "long.rdt" << MakeCodeplug({}, CODEPLUG_SIZE + 1)
                                       << int(Failure::notValid) << 0 << 262710ull;
        QTest::newRow("empty file")
            << "empty.rdt" << QByteArray("") << int(Failure::notValid) << 0 << 0ull;
        QTest::newRow("missing folder") << "nowhere/x.rdt" << QByteArray() << int(Failure::open)
                                        << int(FileCause::badPath) << 0ull;
    }
    void failedLoadChangesNothing() {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(int, failure);
        QFETCH(int, cause);
        QFETCH(qulonglong, length);

        CCodeplugDocument doc;
        const QString known = path("before.rdt");
        loadKnown(doc, known);
        doc.SetChoice(SLOT_BOTTOM_LONG, 9);
        const ButtonChoices choices = doc.Choices();

        const QString file = path(name);
        if (!contents.isNull())
            QVERIFY(WriteFile(file, contents));
        const Outcome outcome = doc.LoadCodeplug(Std(file));
        QCOMPARE(int(outcome.failure), failure);
        QCOMPARE(int(outcome.error.cause), cause);
        QCOMPARE(outcome.length, length);
        QVERIFY(!outcome.notice);
        QVERIFY(doc.Choices() == choices);
        QCOMPARE(ImageOf(doc), MakeCodeplug());
        QCOMPARE(doc.Path(), Std(known));
        QVERIFY(doc.IsModified());
    }

    // Failures that need a read to go wrong: strace makes the system call
    // fail (or deliver nothing) for the probe process.
    void failedReadsChangeNothing_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("inject");
        QTest::addColumn<QString>("expected");
        const auto line = [](Failure f, int err) {
            return QString("failure=%1 changed=1 unchanged=1 errno=%2").arg(int(f)).arg(err);
        };
        QTest::newRow("codeplug read delivers nothing")
            << "load"
            << "pread64:retval=0" << line(Failure::readError, 0);
        QTest::newRow("codeplug read fails") << "load"
                                             << "pread64:error=EIO" << line(Failure::io, EIO);
        QTest::newRow("codeplug open fails")
            << "load"
            << "openat:error=EMFILE" << line(Failure::open, EMFILE);
        QTest::newRow("settings read delivers nothing")
            << "loadsettings"
            << "pread64:retval=0" << line(Failure::readError, 0);
        QTest::newRow("settings read fails") << "loadsettings"
                                             << "pread64:error=EIO" << line(Failure::io, EIO);
    }
    void failedReadsChangeNothing() {
        if (!HaveProgram("strace"))
            QSKIP("strace is not installed: no way to make a read fail on a real file");
        QFETCH(QString, op);
        QFETCH(QString, inject);
        QFETCH(QString, expected);
        const QString known = path("probe-known.rdt");
        QVERIFY(WriteFile(known, MakeCodeplug()));
        QString target;
        QStringList args{op};
        if (op == QLatin1String("load")) {
            target = path("probe-target.rdt");
            QVERIFY(WriteFile(target, MakeCodeplug({0x05, 0x06, 0x07, 0x08})));
            args << known << target;
        } else {
            target = path("probe-target.dat");
            QVERIFY(WriteFile(target, QByteArray("\x01\x02\x03\x04", 4)));
            args << target;
        }
        // -P limits the fault to calls on the target.
        QCOMPARE(StraceProbe({"-o", "/dev/null", "-P", target, "-e", "inject=" + inject}, args),
                 expected);
    }

    void saveWithDontChangeCopiesTheLoadedFile() {
        CCodeplugDocument doc;
        const QString file = path("copy-src.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug({0x58, 0x00, 0x26, 0x15})));
        QVERIFY(doc.LoadCodeplug(Std(file)).Ok());
        doc.SetChoices(ButtonChoices(ALL_DONT_CHANGE));
        const QString copy = path("copy-dst.rdt");
        const Outcome outcome = doc.SaveCodeplug(Std(copy));
        QVERIFY(outcome.Ok());
        QCOMPARE(outcome.notice, std::optional<Notice>(Notice::CodeplugWritten));
        QCOMPARE(ReadFile(copy), ReadFile(file));
        QCOMPARE(doc.Path(), Std(copy));
    }

    // IsModified follows the choices against the codeplug as last loaded or
    // saved; settings loaded over a codeplug count as a change.
    void modifiedFollowsTheChoices() {
        CCodeplugDocument doc;
        doc.SetChoice(SLOT_TOP_SHORT, 5);
        QVERIFY(!doc.IsModified()); // no codeplug yet

        const QString file = path("modified.rdt");
        loadKnown(doc, file);
        QVERIFY(!doc.IsModified());
        doc.SetChoice(SLOT_TOP_LONG, 30);
        QVERIFY(doc.IsModified());
        doc.SetChoice(SLOT_TOP_LONG, 2); // back to what the file holds
        QVERIFY(!doc.IsModified());

        doc.SetChoice(SLOT_TOP_LONG, 30);
        const QString saved = path("modified-saved.rdt");
        QVERIFY(doc.SaveCodeplug(Std(saved)).Ok());
        QVERIFY(!doc.IsModified());
        // Only the changed slot differs from the loaded file.
        QByteArray expected = MakeCodeplug();
        expected[SLOT_TOP_LONG] = char(0x56);
        QCOMPARE(ReadFile(saved), expected);
        QCOMPARE(ImageOf(doc), expected);

        const QString settings = path("modified.dat");
        QVERIFY(WriteFile(settings, QByteArray("\x00\x00\x00\x00", 4)));
        QVERIFY(doc.LoadButtonSettings(Std(settings)).Ok());
        QVERIFY(doc.IsModified());
        QCOMPARE(doc.Path(), Std(saved)); // a settings load keeps the codeplug's path
        QVERIFY(doc.LoadCodeplug(Std(saved)).Ok());
        QVERIFY(!doc.IsModified());
    }

    // A failed save keeps the path and the modified state; the slots stored
    // into the image stay there.
    void failedSaveKeepsTheDocument() {
        CCodeplugDocument doc;
        const QString file = path("failsave.rdt");
        loadKnown(doc, file);
        doc.SetChoice(SLOT_TOP_SHORT, 30);
        const Outcome outcome = doc.SaveCodeplug(Std(path("no-folder/x.rdt")));
        QCOMPARE(outcome.failure, Failure::open);
        QCOMPARE(outcome.error.cause, FileCause::badPath);
        QVERIFY(doc.IsModified());
        QCOMPARE(doc.Path(), Std(file));
        QCOMPARE(int(doc.Codeplug().At(SLOT_TOP_SHORT)), 0x56);
        QCOMPARE(ReadFile(file), MakeCodeplug());
    }

    void apply_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("changed");
        QTest::newRow("all four") << Rows{30, 31, 32, 0} << MakeCodeplug()
                                  << MakeCodeplug({0x56, 0x57, 0x58, 0x00}) << true;
        QTest::newRow("one slot, the rest kept")
            << Rows{ROW_DONT_CHANGE, ROW_DONT_CHANGE, 23, ROW_DONT_CHANGE}
            << MakeCodeplug({0x20, 0xFF, 0x01, 0xFE}) << MakeCodeplug({0x20, 0xFF, 0x26, 0xFE})
            << true;
        QTest::newRow("nothing to change")
            << ALL_DONT_CHANGE << MakeCodeplug() << MakeCodeplug() << false;
        QTest::newRow("codes already there")
            << Rows{1, 3, 2, ROW_DONT_CHANGE} << MakeCodeplug() << MakeCodeplug() << false;
    }
    // Apply needs no loaded codeplug and leaves the document alone.
    void apply() {
        QFETCH(Rows, rows);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, changed);
        const QString file = path("apply.rdt");
        QVERIFY(WriteFile(file, before));
        // An old time stamp, so that a write would show even within a second.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, Std(file).c_str(), old, 0) == 0);

        CCodeplugDocument doc;
        doc.SetChoices(ButtonChoices(rows));
        const Outcome outcome = doc.ApplyButtonsToCodeplug(Std(file));
        QVERIFY(outcome.Ok());
        QCOMPARE(outcome.notice, std::optional<Notice>(Notice::CodeplugModified));
        QCOMPARE(outcome.changed, changed);
        QCOMPARE(ReadFile(file), after);
        QCOMPARE(QFileInfo(file).lastModified().toSecsSinceEpoch() == 1000000000, !changed);
        QVERIFY(doc.Path().empty());
        QCOMPARE(ImageOf(doc), QByteArray(CODEPLUG_SIZE, '\0'));
    }

    // What apply asks of the system: one 4-byte write at 8999 when something
    // changes, no write at all otherwise.
    void applyWritesOnceOrNotAtAll() {
        if (!HaveProgram("strace"))
            QSKIP("strace is not installed: cannot watch the writes");
        const QString file = path("apply-trace.rdt");
        const QString log = path("apply-trace.log");
        const QStringList watch{"-o", log,  "-P",
                                file, "-e", "trace=write,pwrite64,writev,pwritev,pwritev2"};

        QVERIFY(WriteFile(file, MakeCodeplug()));
        QCOMPARE(StraceProbe(watch, {"apply", file, "1", "3", "2", "33"}),
                 QString("failure=0 changed=0 unchanged=1 errno=0"));
        QCOMPARE(ReadFile(log), QByteArray());

        QCOMPARE(StraceProbe(watch, {"apply", file, "30", "33", "31", "0"}),
                 QString("failure=0 changed=1 unchanged=0 errno=0"));
        // In file order: 8999 Zone +, 9000 Zone -, 9001 kept, 9002 Unassigned.
        const QList<QByteArray> calls = ReadFile(log).trimmed().split('\n');
        QCOMPARE(calls.size(), 1);
        QVERIFY2(calls[0].contains("pwrite64(") && calls[0].contains("\"VW\\3\\0\", 4, 8999)") &&
                     calls[0].trimmed().endsWith("= 4"),
                 calls[0].constData());
        QCOMPARE(ReadFile(file), MakeCodeplug({0x56, 0x03, 0x57, 0x00}));
    }

    void applyFailures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("failure");
        QTest::addColumn<qulonglong>("length");
        QTest::newRow("short") << "a-short.rdt" << MakeCodeplug({}, CODEPLUG_SIZE - 1)
                               << int(Failure::notValid) << 262708ull;
        QTest::newRow("long") << "a-long.rdt" << MakeCodeplug({}, CODEPLUG_SIZE + 100)
                              << int(Failure::notValid) << 262809ull;
        QTest::newRow("settings file")
            << "a.dat" << QByteArray("\x01\x02\x03\x04", 4) << int(Failure::notValid) << 4ull;
        QTest::newRow("missing") << "a-missing.rdt" << QByteArray() << int(Failure::open) << 0ull;
    }
    void applyFailures() {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(int, failure);
        QFETCH(qulonglong, length);
        const QString file = path(name);
        if (!contents.isNull())
            QVERIFY(WriteFile(file, contents));
        const Outcome outcome = ApplyButtonsToCodeplug(ButtonChoices({30, 30, 30, 30}), Std(file));
        QCOMPARE(int(outcome.failure), failure);
        QCOMPARE(outcome.length, length);
        QVERIFY(!outcome.notice);
        if (!contents.isNull())
            QCOMPARE(ReadFile(file), contents);
        else
            QVERIFY(!QFileInfo::exists(file));
    }

    // A batch's applies wait for one flush of their file system, and the
    // files are free for others while they wait.
    void groupedApplyFlushesLaterAndLetsGo() {
        const QString first = path("group-1.rdt");
        const QString second = path("group-2.rdt");
        QVERIFY(WriteFile(first, MakeCodeplug()));
        QVERIFY(WriteFile(second, MakeCodeplug()));
        CSyncGroup group;
        for (const QString& file : {first, second})
            QVERIFY(ApplyButtonsToCodeplug(ButtonChoices({5, 5, 5, 5}), Std(file), &group).Ok());
        const QString lockedByOthers = RunInChild([&] {
            const int fd = ::open(first.toLocal8Bit().constData(), O_RDWR);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "free" : "held";
        });
        QCOMPARE(lockedByOthers, QStringLiteral("free"));
        QVERIFY(!group.Commit());
        QCOMPARE(SlotCodesOf(ReadFile(second)), (SlotCodes{0x05, 0x05, 0x05, 0x05}));
    }

    // A file of a codeplug's length without the codeplug prefix loads (with
    // a flag for a warning) but is patched only when the caller says so.
    void onlyCodeplugsArePatched() {
        const QString file = path("firmware.rdt");
        QByteArray firmware = MakeCodeplug();
        firmware.replace(11, 6, "Tarjet");
        QVERIFY(WriteFile(file, firmware));
        CCodeplugDocument doc;
        const Outcome loaded = doc.LoadCodeplug(Std(file));
        QVERIFY(loaded.Ok());
        QVERIFY(!loaded.looksLikeCodeplug);
        QVERIFY(!doc.LooksLikeCodeplug());

        doc.SetChoices(ButtonChoices({5, 5, 5, 5}));
        const Outcome refused = doc.ApplyButtonsToCodeplug(Std(file));
        QCOMPARE(refused.failure, Failure::notValid);
        QVERIFY(!refused.looksLikeCodeplug);
        QCOMPARE(ReadFile(file), firmware);
        QVERIFY(doc.ApplyButtonsToCodeplug(Std(file), Patch::anyFile).Ok());
        QCOMPARE(SlotCodesOf(ReadFile(file)), (SlotCodes{0x05, 0x05, 0x05, 0x05}));

        QVERIFY(WriteFile(file, MakeCodeplug()));
        QVERIFY(doc.LoadCodeplug(Std(file)).looksLikeCodeplug);
        QVERIFY(doc.LooksLikeCodeplug());
    }

    // The document knows which file it loaded or saved and what it held, and
    // tells whether another program changed it since.
    void changedOnDisk() {
        const QString file = path("watched.rdt");
        CCodeplugDocument doc;
        QCOMPARE(doc.ChangedOnDisk(), DiskChange::unknown);
        QVERIFY(WriteFile(file, MakeCodeplug()));
        QVERIFY(doc.LoadCodeplug(Std(file)).Ok());
        struct stat st {};
        QVERIFY(::stat(Std(file).c_str(), &st) == 0);
        QVERIFY(doc.Identity());
        const FileStamp& stamp = doc.Identity()->stamp;
        QCOMPARE(stamp.device, std::uint64_t(st.st_dev));
        QCOMPARE(stamp.inode, std::uint64_t(st.st_ino));
        QCOMPARE(stamp.size, std::uint64_t(CODEPLUG_SIZE));
        QCOMPARE(stamp.mtimeNs, std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
        QCOMPARE(doc.ChangedOnDisk(), DiskChange::unchanged);

        // Touched, or rewritten with the same bytes: nothing to ask about.
        const timespec later[2] = {{2000000000, 5}, {2000000000, 5}};
        QVERIFY(::utimensat(AT_FDCWD, Std(file).c_str(), later, 0) == 0);
        QCOMPARE(doc.ChangedOnDisk(), DiskChange::unchanged);

        // Another program patches it: changed, until the document saves.
        QVERIFY(ApplyButtonsToCodeplug(ButtonChoices({5, 5, 5, 5}), Std(file)).Ok());
        QCOMPARE(doc.ChangedOnDisk(), DiskChange::changed);
        QVERIFY(WriteFile(file, MakeCodeplug({}, 1000)));
        QCOMPARE(doc.ChangedOnDisk(), DiskChange::changed);
        const Outcome saved = doc.SaveCodeplug(Std(file));
        QVERIFY(saved.Ok());
        QCOMPARE(doc.Identity()->stamp, saved.stamp);
        QCOMPARE(doc.ChangedOnDisk(), DiskChange::unchanged);

        QVERIFY(QFile::remove(file));
        FileError error;
        QCOMPARE(doc.ChangedOnDisk(&error), DiskChange::missing);
        QCOMPARE(error.cause, FileCause::fileNotFound);
    }

    // ReadSlotCodes reads the slots under the load's length rule.
    void readSlotCodes() {
        const QString file = path("slots.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug({0x26, 0x0F, 0x58, 0xFF})));
        SlotCodes codes{};
        Outcome outcome = ReadSlotCodes(Std(file), codes);
        QVERIFY(outcome.Ok());
        QCOMPARE(codes, (SlotCodes{0x26, 0x0F, 0x58, 0xFF}));
        QCOMPARE(outcome.unknownSlots, (std::array<bool, 4>{false, true, false, true}));

        QVERIFY(WriteFile(file, MakeCodeplug({}, 9001)));
        outcome = ReadSlotCodes(Std(file), codes);
        QCOMPARE(outcome.failure, Failure::notValid);
        QCOMPARE(outcome.length, 9001ull);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("--probe"))
        return RunProbe(args.mid(2));
    TestCodeplug test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_codeplug.moc"
