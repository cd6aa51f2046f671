#include "catalogue.h"

#include <QString>
#include <QTest>

class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void findFunctionIndex_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("row");
        QTest::newRow("unassigned") << 0x00 << 0;
        QTest::newRow("1750 Hz tone") << 0x26 << 23;
        QTest::newRow("open last heard") << 0x58 << 32;
        QTest::newRow("first after a gap") << 0x15 << 15;
        // 0xFF is row 33's code, yet the scan stops before matching it.
        QTest::newRow("don't change") << 0xFF << -1;
        QTest::newRow("gap 0x0F") << 0x0F << -1;
        QTest::newRow("gap 0x20") << 0x20 << -1;
        QTest::newRow("gap 0x4F") << 0x4F << -1;
        QTest::newRow("gap 0x59") << 0x59 << -1;
        QTest::newRow("gap 0xFE") << 0xFE << -1;
    }
    void findFunctionIndex() {
        QFETCH(int, code);
        QFETCH(int, row);
        QCOMPARE(FindFunctionIndex(static_cast<std::uint8_t>(code)), row);
    }

    void functionCodeAt_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("code");
        QTest::newRow("row 0") << 0 << 0x00;
        QTest::newRow("row 15") << 15 << 0x15;
        QTest::newRow("row 24") << 24 << 0x50;
        QTest::newRow("row 33") << 33 << 0xFF;
    }
    void functionCodeAt() {
        QFETCH(int, row);
        QFETCH(int, code);
        QCOMPARE(int(FunctionCodeAt(row)), code);
    }

    // Every radio function survives code -> row -> code, and the codes
    // ascend, each once.
    void radioFunctionsRoundTrip() {
        int previous = -1;
        for (int row = 0; row <= 32; ++row) {
            const int code = FunctionCodeAt(row);
            QVERIFY2(code > previous, qPrintable(QString("row %1").arg(row)));
            QCOMPARE(FindFunctionIndex(static_cast<std::uint8_t>(code)), row);
            previous = code;
        }
    }

    // The selector fill stops at the first row without an English name; the
    // code lookup at the first 0xFF code. Both ends must hold.
    void bothEndTestsAgree() {
        int filled = 0;
        while (g_ButtonFunctions[filled].pszEnglish != nullptr)
            ++filled;
        QCOMPARE(filled, FUNCTION_COUNT);
        QVERIFY(g_ButtonFunctions[FUNCTION_COUNT].pszItalian == nullptr);
        QCOMPARE(g_ButtonFunctions[FUNCTION_COUNT].nCode, CODE_DONT_CHANGE);

        int firstDontChange = 0;
        while (g_ButtonFunctions[firstDontChange].nCode != CODE_DONT_CHANGE)
            ++firstDontChange;
        QCOMPARE(firstDontChange, ROW_DONT_CHANGE);
    }

    void names() {
        QCOMPARE(QString(FunctionName(0, Language::Italian)), QString("Non Assegnato"));
        QCOMPARE(QString(FunctionName(33, Language::Italian)), QString("-- Non Cambiare! --"));
        QCOMPARE(QString(FunctionName(33, Language::English)), QString("-- Don't Change! --"));
        QCOMPARE(QString(FunctionName(6, Language::English)), QString("Nuisense Delete"));
        QCOMPARE(QString(FunctionName(21, Language::Italian)),
                 QString("Selezione Manuale Chiamata Privata"));
    }
};

QTEST_APPLESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
