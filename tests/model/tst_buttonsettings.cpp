// The 4-byte button settings file: what a save writes, which files a load
// takes, and that a load that refuses a file changes nothing.
#include "testsupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Rows = std::array<int, 4>; // in SLOT_ORDER

const Rows SENTINEL = {5, 6, 7, 8};

} // namespace

Q_DECLARE_METATYPE(Rows)

class TestButtonSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void saveWritesRowsInScreenOrder_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("four functions") << Rows{1, 2, 3, 4} << QByteArray("\x01\x02\x03\x04", 4);
        QTest::newRow("top long kept")
            << Rows{0, 0, ROW_DONT_CHANGE, 0} << QByteArray("\x00\x00\x21\x00", 4);
        QTest::newRow("both ends") << Rows{32, 0, 33, 31} << QByteArray("\x20\x00\x21\x1f", 4);
    }
    void saveWritesRowsInScreenOrder() {
        QFETCH(Rows, rows);
        QFETCH(QByteArray, bytes);
        const QString file = path("save.dat");
        // An existing longer file is replaced, not patched.
        QVERIFY(WriteFile(file, "0123456789"));
        const Outcome outcome = SaveButtonSettings(ButtonChoices(rows), Std(file));
        QVERIFY(outcome.Ok());
        QCOMPARE(outcome.notice, std::optional<Notice>(Notice::SettingsWritten));
        QCOMPARE(ReadFile(file), bytes);

        ButtonChoices loaded = ButtonChoices(SENTINEL);
        QVERIFY(LoadButtonSettings(Std(file), loaded).Ok());
        QCOMPARE(loaded.Rows(), rows);
    }

    void load_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("failure");
        QTest::addColumn<Rows>("rows"); // what the choices hold afterwards
        QTest::newRow("rows and no selection")
            << QByteArray("\x00\x21\x05\xff", 4) << int(Failure::none) << Rows{0, 33, 5, 0};
        QTest::newRow("last function")
            << QByteArray("\x20\x20\x20\x20", 4) << int(Failure::none) << Rows{32, 32, 32, 32};
        // Anything else means the file is not ours: refused whole.
        QTest::newRow("34") << QByteArray("\x01\x02\x22\x04", 4) << int(Failure::notValid)
                            << SENTINEL;
        QTest::newRow("0xC8") << QByteArray("\xc8\x00\x00\x00", 4) << int(Failure::notValid)
                              << SENTINEL;
        QTest::newRow("0xFE") << QByteArray("\x00\x00\x00\xfe", 4) << int(Failure::notValid)
                              << SENTINEL;
        QTest::newRow("empty") << QByteArray("") << int(Failure::notValid) << SENTINEL;
        QTest::newRow("3 bytes") << QByteArray("\x01\x02\x03", 3) << int(Failure::notValid)
                                 << SENTINEL;
        QTest::newRow("5 bytes") << QByteArray("\x01\x02\x03\x04\x05", 5) << int(Failure::notValid)
                                 << SENTINEL;
        QTest::newRow("a codeplug") << MakeCodeplug() << int(Failure::notValid) << SENTINEL;
    }
    void load() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, failure);
        QFETCH(Rows, rows);
        const QString file = path("load.dat");
        QVERIFY(WriteFile(file, bytes));
        ButtonChoices choices = ButtonChoices(SENTINEL);
        const Outcome outcome = LoadButtonSettings(Std(file), choices);
        QCOMPARE(int(outcome.failure), failure);
        QCOMPARE(choices.Rows(), rows);
        if (outcome.Ok()) {
            QCOMPARE(outcome.notice, std::optional<Notice>(Notice::SettingsLoaded));
        } else {
            QVERIFY(!outcome.notice);
            QCOMPARE(outcome.length, quint64(bytes.size()));
        }
        QCOMPARE(ReadFile(file), bytes);
    }

    void openFailuresChangeNothing() {
        ButtonChoices choices = ButtonChoices(SENTINEL);
        const Outcome missing = LoadButtonSettings(Std(path("missing.dat")), choices);
        QCOMPARE(missing.failure, Failure::open);
        QCOMPARE(missing.error.cause, FileCause::fileNotFound);
        QCOMPARE(QString::fromStdString(missing.error.ReportText()),
                 path("missing.dat") + " non trovato.");
        QCOMPARE(choices.Rows(), SENTINEL);

        const Outcome badPath = SaveButtonSettings(choices, Std(path("nowhere/x.dat")));
        QCOMPARE(badPath.failure, Failure::open);
        QCOMPARE(badPath.error.cause, FileCause::badPath);
        QVERIFY(!QFileInfo::exists(path("nowhere")));
    }

    // A file cut short by someone else between the open and the read: the
    // read says how much it got, and never makes up the rest.
    void fileShrinksDuringTheRead() {
        const QString file = path("shrinks.dat");
        QVERIFY(WriteFile(file, QByteArray("\x01\x02\x03\x04", 4)));
        CFile reader;
        QVERIFY(!reader.Open(Std(file), CFile::Mode::read));
        QCOMPARE(reader.GetLength(), 4ull);
        // Locks are advisory: truncating through another descriptor works.
        const int other = ::open(Std(file).c_str(), O_WRONLY);
        QVERIFY(other >= 0);
        QCOMPARE(::ftruncate(other, 2), 0);
        ::close(other);

        unsigned char bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        std::size_t done = 99;
        QVERIFY(!reader.ReadAt(0, bytes, sizeof bytes, done));
        QCOMPARE(done, std::size_t(2));
        QCOMPARE(bytes[1], 0x02);
        QCOMPARE(bytes[2], 0xAA); // untouched, not zeroed
        done = 99;
        QVERIFY(!reader.ReadAt(4, bytes, sizeof bytes, done));
        QCOMPARE(done, std::size_t(0));
        QVERIFY(!reader.Close());
    }

    // Loaded settings applied to a codeplug: the code of the row in byte
    // 0, 1, 2, 3 lands at 8999, 9001, 9000, 9002; row 33 writes nothing.
    void loadThenApply() {
        const QString settings = path("club.dat");
        QVERIFY(WriteFile(settings, QByteArray("\x1e\x21\x17\x00", 4)));
        CCodeplugDocument doc;
        QVERIFY(doc.LoadButtonSettings(Std(settings)).Ok());
        QVERIFY(doc.Path().empty());
        const QString target = path("radio.rdt");
        QVERIFY(WriteFile(target, MakeCodeplug({0x01, 0x02, 0x03, 0x04})));
        const Outcome outcome = doc.ApplyButtonsToCodeplug(Std(target));
        QVERIFY(outcome.Ok());
        QVERIFY(outcome.changed);
        // Rows 30, 33, 23, 0: Zone +, kept, 1750 Hz tone, Unassigned.
        QCOMPARE(ReadFile(target), MakeCodeplug({0x56, 0x02, 0x26, 0x00}));
    }
};

QTEST_GUILESS_MAIN(TestButtonSettings)
#include "tst_buttonsettings.moc"
