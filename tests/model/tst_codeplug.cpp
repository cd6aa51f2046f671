#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
using Rows = std::array<int, 4>;
const Rows ALL_DONT_CHANGE = {ROW_DONT_CHANGE, ROW_DONT_CHANGE, ROW_DONT_CHANGE, ROW_DONT_CHANGE};
} // namespace
Q_DECLARE_METATYPE(Rows)

class TestCodeplug : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // An editor that has loaded a codeplug with functions in all four slots.
    void loadKnown(RecordingEditor& ed, const QString& file) {
        QVERIFY(WriteFile(file, MakeCodeplug({{SLOT_TOP_SHORT, 0x01},
                                              {SLOT_TOP_LONG, 0x02},
                                              {SLOT_BOTTOM_SHORT, 0x03},
                                              {SLOT_BOTTOM_LONG, 0x04}})));
        ed.LoadCodeplug(Std(file));
        QCOMPARE(ed.onScreen(), (Rows{1, 3, 2, 4}));
        ed.notices.clear();
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        std::memset(g_Codeplug, 0, CODEPLUG_SIZE);
    }

    void makeFileTitle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("windows path") << "C:\\Radio\\Home.rdt"
                                      << "Home.rdt";
        QTest::newRow("no extension") << "Home"
                                      << "Home";
        QTest::newRow("dotted folder") << "C:\\Old.Dir\\Home"
                                       << "Home";
        QTest::newRow("posix path") << "/home/op/radios/club.rdt"
                                    << "club.rdt";
        QTest::newRow("drive only") << "C:Home.rdt"
                                    << "Home.rdt";
        QTest::newRow("non-ascii") << "/tmp/Ràdio/cödeplug ü.rdt"
                                   << "cödeplug ü.rdt";
    }
    void makeFileTitle() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(QString::fromStdString(MakeFileTitle(Std(path))), title);
    }

    void loadShowsTheFourFunctionsInEitherLanguage() {
        for (int language : {0, 1}) {
            RecordingEditor ed;
            ed.language = language;
            ed.setOnScreen({7, 7, 7, 7});
            const QString file = path("home.rdt");
            const QByteArray data = MakeCodeplug({{SLOT_TOP_SHORT, 0x01},
                                                  {SLOT_TOP_LONG, 0x02},
                                                  {SLOT_BOTTOM_SHORT, 0x03},
                                                  {SLOT_BOTTOM_LONG, 0x04}});
            QVERIFY(WriteFile(file, data));
            ed.LoadCodeplug(Std(file));
            // top short, bottom short, top long, bottom long
            QCOMPARE(ed.onScreen(), (Rows{1, 3, 2, 4}));
            QVERIFY(ed.messages.isEmpty());
            QCOMPARE(ImageBytes(), data);
            QCOMPARE(QString::fromStdString(ed.m_strCodeplugPath), file);
            QCOMPARE(ed.nameField, QString("home.rdt"));
            QCOMPARE(ed.notices,
                     QStringList{language == 0 ? "Codeplug Loaded" : "Codeplug Caricato"});
        }
    }

    // Unknown bytes are reported one box a slot, in screen order, and their
    // selectors keep the radio's byte through "-- Don't Change! --".
    void loadWithUnknownBytesKeepsThem() {
        RecordingEditor ed;
        const QString file = path("odd.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug({{SLOT_TOP_SHORT, 0x05},
                                              {SLOT_TOP_LONG, 0x20},
                                              {SLOT_BOTTOM_SHORT, 0x58},
                                              {SLOT_BOTTOM_LONG, 0xFF}})));
        ed.LoadCodeplug(Std(file));
        QCOMPARE(ed.messages, (QStringList{"File Data Error!", "File Data Error!"}));
        QCOMPARE(ed.onScreen(), (Rows{5, 32, ROW_DONT_CHANGE, ROW_DONT_CHANGE}));
        QCOMPARE(QString::fromStdString(ed.m_strCodeplugPath), file);
        QCOMPARE(ed.nameField, QString("odd.rdt"));
        QCOMPARE(ed.notices, QStringList{"Codeplug Loaded"});

        // Saving straight away writes the unknown bytes back unchanged.
        const QString copy = path("odd-copy.rdt");
        ed.SaveCodeplug(Std(copy));
        QCOMPARE(ReadFile(copy), ReadFile(file));
    }

    void failedLoadChangesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size"); // -1: no file; -2: a folder
        QTest::addColumn<QString>("message");
        QTest::newRow("one byte short")
            << "short.rdt" << int(CODEPLUG_SIZE - 1) << "File not Valid!";
        QTest::newRow("one byte long") << "long.rdt" << int(CODEPLUG_SIZE + 1) << "File not Valid!";
        QTest::newRow("empty") << "empty.rdt" << 0 << "File not Valid!";
        QTest::newRow("missing") << "missing.rdt" << -1 << "%1 non trovato.";
        QTest::newRow("folder") << "folder.rdt" << -2 << "File not Valid!";
    }
    void failedLoadChangesNothing() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, message);
        RecordingEditor ed;
        const QString good = path("good.rdt");
        loadKnown(ed, good);
        const QByteArray imageBefore = ImageBytes();

        const QString bad = path(name);
        if (size >= 0)
            QVERIFY(WriteFile(bad, MakeCodeplug({}, size)));
        else if (size == -2)
            QVERIFY(QDir(m_dir.path()).mkpath(name));
        ed.LoadCodeplug(Std(bad));

        QCOMPARE(ed.messages, QStringList{QString(message).replace("%1", bad)});
        QCOMPARE(ed.onScreen(), (Rows{1, 3, 2, 4}));
        QCOMPARE(ImageBytes(), imageBefore);
        QCOMPARE(QString::fromStdString(ed.m_strCodeplugPath), good);
        QCOMPARE(ed.nameField, QString("good.rdt"));
        QVERIFY(ed.notices.isEmpty());
    }

    void saveWithDontChangeCopiesTheLoadedFile() {
        RecordingEditor ed;
        const QString source = path("source.rdt");
        loadKnown(ed, source);
        ed.setOnScreen(ALL_DONT_CHANGE);
        const QString target = path("copy.rdt");
        ed.SaveCodeplug(Std(target));
        QCOMPARE(ReadFile(target), ReadFile(source));
        QCOMPARE(QString::fromStdString(ed.m_strCodeplugPath), target);
        QCOMPARE(ed.nameField, QString("copy.rdt"));
        QCOMPARE(ed.notices, QStringList{"Codeplug Written"});
    }

    void saveChangesOnlyTheChangedSlot() {
        RecordingEditor ed;
        ed.language = 1;
        const QString source = path("source.rdt");
        loadKnown(ed, source);
        ed.at(SLOT_TOP_LONG) = 24; // "Backlight On/Off", 0x50
        const QString target = path("changed.rdt");
        ed.SaveCodeplug(Std(target));

        QByteArray expected = ReadFile(source);
        expected[SLOT_TOP_LONG] = char(0x50);
        QCOMPARE(ReadFile(target), expected);
        QCOMPARE(ed.notices, QStringList{"Codeplug Salvato"});

        // Loading what was saved shows the same choices again.
        RecordingEditor again;
        again.LoadCodeplug(Std(target));
        QCOMPARE(again.onScreen(), (Rows{1, 3, 24, 4}));
    }

    // The slots are stored into the image before the open, and stay stored
    // when the open fails; path, name and notice do not change.
    void saveOpenFailureStoresSlotsOnly() {
        RecordingEditor ed;
        const QString source = path("source.rdt");
        loadKnown(ed, source);
        ed.setOnScreen({0, 0, 0, 0});
        const QString target = path("no/such/folder/x.rdt");
        ed.SaveCodeplug(Std(target));
        QCOMPARE(ed.messages, QStringList{target + " contiene un percorso non corretto."});
        for (int slot : SLOT_ORDER)
            QCOMPARE(int(g_Codeplug[slot]), 0);
        QCOMPARE(QString::fromStdString(ed.m_strCodeplugPath), source);
        QCOMPARE(ed.nameField, QString("source.rdt"));
        QVERIFY(ed.notices.isEmpty());
    }

    // A save that fails part-way (here: a file-size limit) leaves the old
    // file byte for byte, no temporary file, and reports the full path.
    void failedWriteKeepsTheOldFile() {
        const QString target = path("keep.rdt");
        const QByteArray old = MakeCodeplug({{SLOT_TOP_SHORT, 0x09}});
        QVERIFY(WriteFile(target, old));
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QStringList before =
            QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const QString result = RunInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{100000, 100000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            RecordingEditor ed;
            std::memset(g_Codeplug, 0x11, CODEPLUG_SIZE);
            try {
                ed.SaveCodeplug(Std(target));
            } catch (const CFileException& e) {
                return "caught:" + std::to_string(int(e.m_cause)) + ":" + e.ReportText() +
                       ":notices=" + std::to_string(ed.notices.size()) +
                       ":path=" + ed.m_strCodeplugPath;
            }
            return std::string("no exception");
        });
        QCOMPARE(result, QString("caught:13:Disco pieno durante l'accesso a %1.:notices=0:path=")
                             .arg(QFileInfo(target).absoluteFilePath()));
        QCOMPARE(ReadFile(target), old);
        QCOMPARE(
            QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            before);
    }

    void saveKeepsPermissionsAndLinks() {
        RecordingEditor ed;
        const QString source = path("source.rdt");
        loadKnown(ed, source);

        const QString real = path("real.rdt");
        QVERIFY(WriteFile(real, MakeCodeplug()));
        QVERIFY(::chmod(Std(real).c_str(), 0640) == 0);
        const QString link = path("link.rdt");
        QVERIFY(QFile::link("real.rdt", link));

        ed.SaveCodeplug(Std(link));
        QVERIFY(ed.messages.isEmpty());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadFile(real), ReadFile(source));
        struct stat st {};
        QVERIFY(::stat(Std(real).c_str(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(QString::fromStdString(ed.m_strCodeplugPath), link);
        QCOMPARE(ed.nameField, QString("link.rdt"));
    }

    void nonAsciiPathRoundTrip() {
        QVERIFY(QDir(m_dir.path()).mkpath("Ràdio Club"));
        const QString file = path("Ràdio Club/cödeplug ü.rdt");
        QVERIFY(WriteFile(file, MakeCodeplug({{SLOT_BOTTOM_LONG, 0x26}})));
        RecordingEditor ed;
        ed.LoadCodeplug(Std(file));
        QCOMPARE(ed.nameField, QString("cödeplug ü.rdt"));
        QCOMPARE(ed.onScreen()[3], 23);
        const QString copy = path("Ràdio Club/còpia.rdt");
        ed.SaveCodeplug(Std(copy));
        QCOMPARE(ed.nameField, QString("còpia.rdt"));
        QCOMPARE(ReadFile(copy), ReadFile(file));
    }

    void longPathWorks() {
        QString dir = m_dir.path();
        for (int i = 0; i < 4; ++i)
            dir += "/" + QString(100, QChar('a' + i));
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + "/codeplug.rdt";
        QVERIFY(file.size() > 400);
        QVERIFY(WriteFile(file, MakeCodeplug({{SLOT_TOP_SHORT, 0x0D},
                                              {SLOT_TOP_LONG, 0},
                                              {SLOT_BOTTOM_SHORT, 0},
                                              {SLOT_BOTTOM_LONG, 0}})));
        RecordingEditor ed;
        ed.LoadCodeplug(Std(file));
        QVERIFY2(ed.messages.isEmpty(), qPrintable(ed.messages.join('|')));
        QCOMPARE(ed.onScreen()[0], 13);
        ed.SaveCodeplug(Std(file));
        QCOMPARE(ed.notices, (QStringList{"Codeplug Loaded", "Codeplug Written"}));
    }

    // Apply patches at most the four slot bytes; "-- Don't Change! --" keeps
    // a byte; image, path and name stay as they were.
    void applyPatchesOnlyTheSlots() {
        RecordingEditor ed;
        ed.language = 1;
        const QString loaded = path("loaded.rdt");
        loadKnown(ed, loaded);
        const QByteArray imageBefore = ImageBytes();

        const QString target = path("target.rdt");
        const QByteArray original = MakeCodeplug({{SLOT_TOP_SHORT, 0x0A},
                                                  {SLOT_TOP_LONG, 0x0B},
                                                  {SLOT_BOTTOM_SHORT, 0x0C},
                                                  {SLOT_BOTTOM_LONG, 0x0D}});
        QVERIFY(WriteFile(target, original));
        ed.setOnScreen({32, ROW_DONT_CHANGE, 0, 20}); // TS 0x58, BS keep, TL 0x00, BL 0x1A
        ed.ApplyButtonsToCodeplug(Std(target));

        QByteArray expected = original;
        expected[SLOT_TOP_SHORT] = char(0x58);
        expected[SLOT_TOP_LONG] = char(0x00);
        expected[SLOT_BOTTOM_LONG] = char(0x1A);
        QCOMPARE(ReadFile(target), expected);
        QCOMPARE(ed.notices, QStringList{"Codeplug Modificato"});
        QVERIFY(ed.messages.isEmpty());
        QCOMPARE(ImageBytes(), imageBefore);
        QCOMPARE(QString::fromStdString(ed.m_strCodeplugPath), loaded);
        QCOMPARE(ed.nameField, QString("loaded.rdt"));
    }

    void applyEdgeCases() {
        RecordingEditor ed; // nothing loaded in this editor
        const QString target = path("t.rdt");
        const QByteArray original = MakeCodeplug();
        QVERIFY(WriteFile(target, original));

        ed.setOnScreen(ALL_DONT_CHANGE);
        ed.ApplyButtonsToCodeplug(Std(target));
        QCOMPARE(ReadFile(target), original);
        QCOMPARE(ed.notices, QStringList{"Codeplug Modified"});

        ed.setOnScreen({1, 1, 1, 1});
        const QString wrong = path("wrong.rdt");
        const QByteArray shortFile = MakeCodeplug({}, CODEPLUG_SIZE - 1);
        QVERIFY(WriteFile(wrong, shortFile));
        ed.ApplyButtonsToCodeplug(Std(wrong));
        QCOMPARE(ed.messages, QStringList{"File not Valid!"});
        QCOMPARE(ReadFile(wrong), shortFile);

        ed.messages.clear();
        ed.ApplyButtonsToCodeplug(Std(path("absent.rdt")));
        QCOMPARE(ed.messages, QStringList{path("absent.rdt") + " non trovato."});
        QCOMPARE(ed.notices.size(), 1);
        QVERIFY(!QFile::exists(path("absent.rdt")));
    }

    // An empty path (a plain save before anything was loaded) names the file
    // with the unnamed-file text.
    void emptyPathIsReported() {
        RecordingEditor ed;
        ed.SaveCodeplug("");
        ed.LoadCodeplug("");
        QCOMPARE(ed.messages.size(), 2);
        for (const QString& m : std::as_const(ed.messages))
            QVERIFY2(m.contains("un file senza nome"), qPrintable(m));
        QVERIFY(ed.notices.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCodeplug)
#include "tst_codeplug.moc"
