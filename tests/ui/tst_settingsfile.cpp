// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file is only ever the editor's: a FIFO, a folder or a link to
// something that is not a settings file is left alone, the editor starts
// with its defaults and says so once, and nothing is written through it.
// Each start runs in a process of its own, under a watchdog.
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "uitestsupport.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace uitest;

namespace {

// Probe mode: starts the editor's window with the settings it finds, loads
// CODEPLUG (which the recent list remembers), prints what it showed and
// ends it as the close box does, which writes the settings.
//   --probe CODEPLUG
int RunProbe(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Olmivar"));
    if (argc < 3)
        return 2;
    ScriptedDialogs script;
    CQuorvelDlg dlg;
    dlg.Create();
    dlg.show();
    QCoreApplication::processEvents();
    std::printf("shown language=%d\n", TickedLanguage(dlg));
    if (!dlg.LoadCodeplug(argv[2]))
        return 2;
    for (const ScriptedDialogs::Message& message : script.messages)
        std::printf("M: %s\n", qPrintable(QString(message.text).replace('\n', " | ")));
    dlg.reject();
    std::printf("closed\n");
    return 0;
}

} // namespace

class TestSettingsFile : public WindowTest {
    Q_OBJECT

private:
    QString m_config;   // what XDG_CONFIG_HOME names for the probe
    QString m_settings; // the editor's settings file in it
    QString m_codeplug;

    // Runs the probe with `m_config` as its settings folder; what it
    // printed, or why it printed nothing.
    QString Start() {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_config);
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationFilePath(), {"--probe", m_codeplug});
        // Far more than a start takes; a FIFO opened for reading would wait
        // here for ever.
        if (!probe.waitForFinished(10000)) {
            probe.kill();
            probe.waitForFinished();
            return "no end within 10 s: " + QString::fromUtf8(probe.readAllStandardOutput());
        }
        return QString::fromUtf8(probe.readAllStandardOutput());
    }

private slots:
    void init() {
        m_config = Path("config-" + QString::number(QRandomGenerator::global()->generate()));
        QVERIFY(QDir().mkpath(m_config + "/Olmivar"));
        m_settings = m_config + "/Olmivar/ui_tst_settingsfile.conf";
        m_codeplug = Path("radio.rdt");
        QVERIFY(WriteFile(m_codeplug, MakeCodeplug({0x01, 0x00, 0x02, 0x56})));
    }

    void leftAlone_data();
    void leftAlone();
    void ordinaryFilesAndLinksToThemAreUsed_data();
    void ordinaryFilesAndLinksToThemAreUsed();
};

void TestSettingsFile::leftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("where"); // "own", "organization", "lock"
    QTest::newRow("a FIFO") << "fifo"
                            << "own";
    QTest::newRow("a folder") << "folder"
                              << "own";
    QTest::newRow("a link to the codeplug") << "codeplug link"
                                            << "own";
    QTest::newRow("a link to a FIFO") << "fifo link"
                                      << "own";
    QTest::newRow("a link that leads nowhere") << "dangling link"
                                               << "own";
    QTest::newRow("the organization's file a FIFO") << "fifo"
                                                    << "organization";
    QTest::newRow("the lock file a FIFO") << "fifo"
                                          << "lock";
}

void TestSettingsFile::leftAlone() {
    QFETCH(QString, kind);
    QFETCH(QString, where);
    const QString file = where == "own"            ? m_settings
                         : where == "organization" ? m_config + "/Olmivar.conf"
                                                   : m_settings + ".lock";
    const QByteArray codeplug = ReadFile(m_codeplug);
    const QString fifo = Path("fifo");
    QFile::remove(fifo);
    if (kind == "fifo") {
        QVERIFY(::mkfifo(qPrintable(file), 0600) == 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(file));
    } else if (kind == "codeplug link") {
        QVERIFY(QFile::link(m_codeplug, file));
    } else if (kind == "fifo link") {
        QVERIFY(::mkfifo(qPrintable(fifo), 0600) == 0);
        QVERIFY(QFile::link(fifo, file));
    } else {
        QVERIFY(QFile::link(Path("nothing-here.conf"), file));
    }
    const QFileInfo before(file);

    const QString warning = "M: The settings file " + file +
                            " is not a regular file, or is a link to something that is not a "
                            "settings file. | It was left alone: the editor starts with its "
                            "default settings and does not remember them this time.";
    // Started, with the defaults (English), warned once, and ended.
    QCOMPARE(Start(), "shown language=0\n" + warning + "\nclosed\n");
    QCOMPARE(ReadFile(m_codeplug), codeplug);
    const QFileInfo after(file);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isFile(), before.isFile());
    if (where != "own")
        QVERIFY(!QFileInfo::exists(m_settings));
    QVERIFY(!QFileInfo::exists(Path("nothing-here.conf")));
}

void TestSettingsFile::ordinaryFilesAndLinksToThemAreUsed_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a regular file") << "regular";
    QTest::newRow("a link to a settings file") << "settings link";
}

void TestSettingsFile::ordinaryFilesAndLinksToThemAreUsed() {
    QFETCH(QString, kind);
    const QString target = Path("dotfiles.conf");
    QFile::remove(target);
    const QByteArray italian = "[Settings]\nLanguage=1\n";
    if (kind == "regular") {
        QVERIFY(WriteFile(m_settings, italian));
    } else if (kind == "settings link") {
        QVERIFY(WriteFile(target, italian));
        QVERIFY(QFile::link(target, m_settings));
    }
    QCOMPARE(Start(), QString("shown language=%1\nclosed\n").arg(kind == "missing" ? 0 : 1));
    // Written at the end, through the link where there is one.
    const QByteArray written = ReadFile(kind == "settings link" ? target : m_settings);
    QVERIFY2(written.contains("OnTop=0") && written.contains("radio.rdt"), written.constData());
    QCOMPARE(QFileInfo(m_settings).isSymLink(), kind == "settings link");
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0)
        return RunProbe(argc, argv);
    TestSettingsFile::initMain();
    QApplication app(argc, argv);
    TestSettingsFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfile.moc"
