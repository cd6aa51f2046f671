#include "testsupport.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
using Rows = std::array<int, 4>;
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}
} // namespace
Q_DECLARE_METATYPE(Rows)

class TestButtonSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void init() { std::memset(g_Codeplug, 0, CODEPLUG_SIZE); }

    void saveWritesPositionsInScreenOrder_data() {
        QTest::addColumn<Rows>("rows"); // top short, bottom short, top long, bottom long
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one to four") << Rows{1, 2, 3, 4} << Bytes({1, 2, 3, 4});
        QTest::newRow("top long don't change") << Rows{0, 0, 33, 0} << Bytes({0, 0, 0x21, 0});
    }
    void saveWritesPositionsInScreenOrder() {
        QFETCH(Rows, rows);
        QFETCH(QByteArray, bytes);
        RecordingEditor ed;
        ed.setOnScreen(rows);
        const QString file = path("buttons.dat");
        ed.SaveButtonSettings(Std(file));
        QCOMPARE(ReadFile(file), bytes);
        QCOMPARE(ed.notices, QStringList{"Settings Written"});
        QVERIFY(ed.messages.isEmpty());
    }

    void loadSelectsRowsAndFallsBackForOutOfRange_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("mixed") << Bytes({0x00, 0x21, 0x05, 0xFF}) << Rows{0, 33, 5, 0};
        QTest::newRow("34 and 32") << Bytes({0x22, 0x20, 0x21, 0x01}) << Rows{0, 32, 33, 1};
    }
    void loadSelectsRowsAndFallsBackForOutOfRange() {
        QFETCH(QByteArray, bytes);
        QFETCH(Rows, rows);
        RecordingEditor ed;
        ed.language = 1;
        ed.setOnScreen({9, 9, 9, 9});
        ed.m_strCodeplugPath = "/somewhere/else.rdt";
        const QString file = path("in.dat");
        QVERIFY(WriteFile(file, bytes));
        ed.LoadButtonSettings(Std(file));
        QCOMPARE(ed.onScreen(), rows);
        QVERIFY(ed.messages.isEmpty());
        QCOMPARE(ed.notices, QStringList{"Impostazioni Caricate"});
        // The entry count is asked afresh for every selector.
        QCOMPARE(ed.countQueries, 4);
        QCOMPARE(ed.m_strCodeplugPath, std::string("/somewhere/else.rdt"));
        QVERIFY(ed.nameField.isEmpty());
    }

    void wrongLengthChangesNothing_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("0") << 0;
        QTest::newRow("3") << 3;
        QTest::newRow("5") << 5;
    }
    void wrongLengthChangesNothing() {
        QFETCH(int, size);
        RecordingEditor ed;
        ed.setOnScreen({4, 3, 2, 1});
        const QString file = path("bad.dat");
        QVERIFY(WriteFile(file, QByteArray(size, '\x01')));
        ed.LoadButtonSettings(Std(file));
        QCOMPARE(ed.messages, QStringList{"File not Valid!"});
        QCOMPARE(ed.onScreen(), (Rows{4, 3, 2, 1}));
        QVERIFY(ed.notices.isEmpty());
    }

    void roundTripInEitherLanguage() {
        const QString file = path("trip.dat");
        RecordingEditor english;
        english.setOnScreen({33, 17, 0, 28});
        english.SaveButtonSettings(Std(file));
        RecordingEditor italian;
        italian.language = 1;
        italian.LoadButtonSettings(Std(file));
        QCOMPARE(italian.onScreen(), (Rows{33, 17, 0, 28}));
        QCOMPARE(italian.notices, QStringList{"Impostazioni Caricate"});
        QVERIFY(italian.messages.isEmpty());
    }

    // The settings file is a set of choices for many radios: loaded and then
    // applied, it writes the codes of its rows at 8999, 9001, 9000, 9002.
    void loadThenApplyWritesTheCodesOfItsRows() {
        const QString settings = path("club.dat");
        QVERIFY(WriteFile(settings, Bytes({23, 24, 33, 2}))); // 0x26, 0x50, keep, 0x02
        const QString target = path("radio.rdt");
        const QByteArray original = MakeCodeplug({{SLOT_TOP_LONG, 0x44}});
        QVERIFY(WriteFile(target, original));

        RecordingEditor ed;
        ed.LoadButtonSettings(Std(settings));
        ed.ApplyButtonsToCodeplug(Std(target));

        QByteArray expected = original;
        expected[SLOT_TOP_SHORT] = char(0x26);
        expected[SLOT_BOTTOM_SHORT] = char(0x50);
        expected[SLOT_BOTTOM_LONG] = char(0x02);
        QCOMPARE(ReadFile(target), expected);
        QCOMPARE(ed.notices, (QStringList{"Settings Loaded", "Codeplug Modified"}));
    }

    void openFailuresAreReported() {
        RecordingEditor ed;
        ed.setOnScreen({1, 2, 3, 4});
        const QString missing = path("none.dat");
        ed.LoadButtonSettings(Std(missing));
        const QString badFolder = path("none/x.dat");
        ed.SaveButtonSettings(Std(badFolder));
        QCOMPARE(ed.messages, (QStringList{missing + " non trovato.",
                                           badFolder + " contiene un percorso non corretto."}));
        QCOMPARE(ed.onScreen(), (Rows{1, 2, 3, 4}));
        QVERIFY(ed.notices.isEmpty());
        QVERIFY(!QFile::exists(badFolder));
    }

    // Saving over an existing settings file replaces it whole.
    void saveReplacesAnExistingFile() {
        const QString file = path("over.dat");
        QVERIFY(WriteFile(file, QByteArray(100, 'x')));
        RecordingEditor ed;
        ed.setOnScreen({5, 6, 7, 8});
        ed.SaveButtonSettings(Std(file));
        QCOMPARE(ReadFile(file), Bytes({5, 6, 7, 8}));
    }
};

QTEST_GUILESS_MAIN(TestButtonSettings)
#include "tst_buttonsettings.moc"
