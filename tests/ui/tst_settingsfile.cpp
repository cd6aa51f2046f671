// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file is only ever the editor's: a FIFO, a folder, a file far
// larger than settings or a link to anything but the editor's own settings
// (or an empty file) is left alone, the editor starts with its defaults and
// says so once, and nothing is written through it. Settings that can be read
// but not saved (a read-only folder, a lock file that is a link) are used,
// and the user hears once that they are not saved. Each start runs in a
// process of its own, under a watchdog.
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "uitestsupport.h"
#include "windowsettings.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace uitest;

namespace {

// Probe mode: starts the editor's window with the settings it finds, loads
// CODEPLUG (which the recent list remembers), prints what it showed and
// ends it as the close box does, which writes the settings. With --wait it
// reads a line from standard input before it ends.
//   --probe CODEPLUG [--wait]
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
    if (argc > 3 && std::strcmp(argv[3], "--wait") == 0) {
        std::printf("waiting\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 2;
    }
    dlg.reject();
    for (const ScriptedDialogs::Message& message : script.messages)
        std::printf("M: %s\n", qPrintable(QString(message.text).replace('\n', " | ")));
    std::printf("closed\n");
    return 0;
}

// What the editor says when it leaves a settings file alone.
QString Unusable(const QString& file) {
    return "M: The settings file " + file +
           " is not a regular file, or is a link to something that is not a settings file. | It "
           "was left alone: the editor starts with its default settings and does not remember "
           "them this time.";
}
QString TooLarge(const QString& file) {
    return "M: The settings file " + file +
           " is larger than 65536 bytes, far more than the editor's settings take. | It was left "
           "alone: the editor starts with its default settings and does not remember them this "
           "time.";
}
// What it says when the settings it read cannot be saved.
QString NotSaved(const QString& file) {
    return "M: The settings cannot be saved: " + file +
           " cannot be written by this user (it is read-only, or it is a link where the editor "
           "keeps a lock file of its own). | Changes to the settings are not remembered this time.";
}

// Settings as the editor writes them, Italian.
const QByteArray ITALIAN = "[Settings]\nLanguage=1\n";

// A file of `size` bytes that is settings up to its size: blank lines after
// ITALIAN. Sparse files would be as good; blank lines keep it valid text.
bool WriteSettingsOfSize(const QString& file, qint64 size) {
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(ITALIAN) == ITALIAN.size() &&
           out.write(QByteArray(size - ITALIAN.size(), '\n')) == size - ITALIAN.size();
}

} // namespace

class TestSettingsFile : public WindowTest {
    Q_OBJECT

private:
    QString m_config;   // what XDG_CONFIG_HOME names for the probe
    QString m_settings; // the editor's settings file in it
    QString m_codeplug;

    // Runs the probe with `m_config` as its settings folder, through
    // `wrapper` (a program and its arguments) if given; what it printed, or
    // why it printed nothing. With `whileRunning`, the probe waits for it
    // once its window has shown, before it ends.
    QString Start(const QStringList& wrapper = {},
                  const std::function<void()>& whileRunning = nullptr) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", m_config);
        probe.setProcessEnvironment(env);
        QStringList arguments{QCoreApplication::applicationFilePath(), "--probe", m_codeplug};
        if (whileRunning)
            arguments << "--wait";
        arguments = wrapper + arguments;
        probe.start(arguments.takeFirst(), arguments);
        QString printed;
        if (whileRunning) {
            // Far more than a start takes.
            while (!printed.contains("waiting\n") && probe.waitForReadyRead(10000))
                printed += QString::fromUtf8(probe.readAllStandardOutput());
            whileRunning();
            probe.write("go\n");
        }
        // Far more than a start takes; a FIFO opened for reading would wait
        // here for ever.
        if (!probe.waitForFinished(10000)) {
            probe.kill();
            probe.waitForFinished();
            return "no end within 10 s: " + printed +
                   QString::fromUtf8(probe.readAllStandardOutput());
        }
        printed += QString::fromUtf8(probe.readAllStandardOutput());
        return printed.remove("waiting\n");
    }

private slots:
    void init() {
        m_config = Path("config-" + QString::number(QRandomGenerator::global()->generate()));
        QVERIFY(QDir().mkpath(m_config + "/Olmivar"));
        m_settings = m_config + "/Olmivar/ui_tst_settingsfile.conf";
        m_codeplug = Path("radio.rdt");
        QVERIFY(WriteFile(m_codeplug, MakeCodeplug({0x01, 0x00, 0x02, 0x56})));
    }

    void ownSettingsText_data();
    void ownSettingsText();
    void leftAlone_data();
    void leftAlone();
    void ordinaryFilesAndLinksToThemAreUsed_data();
    void ordinaryFilesAndLinksToThemAreUsed();
    void readButNotSaved_data();
    void readButNotSaved();
};

void TestSettingsFile::ownSettingsText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("own");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("as the editor writes it")
        << QByteArray("[RecentCodeplugs]\nPaths=/home/u/radio.rdt, \"/home/u/a,b.rdt\"\n\n"
                      "[Settings]\nLanguage=1\nOnTop=0\nX=-12\nY=300\n")
        << true;
    QTest::newRow("an empty recent list")
        << QByteArray("[RecentCodeplugs]\nPaths=@Invalid()\n") << true;
    QTest::newRow("the older list as text")
        << QByteArray("[RecentCodeplugs]\nFiles=/home/u/radio \xc3\xa8.rdt") << true;
    QTest::newRow("notes") << QByteArray("Buy milk\nCall Anna\nRadio: 145.500\nTODO\nend\n")
                           << false;
    QTest::newRow("a button settings file") << QByteArray("\x01\x02\x03\x56") << false;
    QTest::newRow("another program's group") << QByteArray("[General]\nLanguage=1\n") << false;
    QTest::newRow("another program's key") << QByteArray("[Settings]\nTheme=dark\n") << false;
    QTest::newRow("a key before any group") << QByteArray("Language=1\n[Settings]\n") << false;
    QTest::newRow("a key twice") << QByteArray("[Settings]\nX=1\nX=2\n") << false;
    QTest::newRow("a group twice") << QByteArray("[Settings]\nX=1\n[Settings]\nY=2\n") << false;
    QTest::newRow("a number that is not one") << QByteArray("[Settings]\nLanguage=it\n") << false;
    QTest::newRow("a number too long") << QByteArray("[Settings]\nX=12345678901\n") << false;
    QTest::newRow("a line without a value") << QByteArray("[Settings]\nLanguage\n") << false;
    QTest::newRow("Windows line ends") << QByteArray("[Settings]\r\nLanguage=1\r\n") << false;
    QTest::newRow("a NUL in a path") << QByteArray("[RecentCodeplugs]\nPaths=/a\0b", 23) << false;
    QTest::newRow("a path list not ASCII")
        << QByteArray("[RecentCodeplugs]\nPaths=/home/u/radio \xc3\xa8.rdt\n") << false;
    QTest::newRow("an older list not UTF-8")
        << QByteArray("[RecentCodeplugs]\nFiles=/home/u/radio \xe8.rdt\n") << false;
}

void TestSettingsFile::ownSettingsText() {
    QFETCH(QByteArray, text);
    QFETCH(bool, own);
    QCOMPARE(IsOwnSettingsText(text), own);
}

void TestSettingsFile::leftAlone_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("where"); // "own", "organization", "lock"
    QTest::newRow("a FIFO") << "fifo"
                            << "own";
    QTest::newRow("a folder") << "folder"
                              << "own";
    QTest::newRow("a link to the codeplug") << "codeplug link"
                                            << "own";
    QTest::newRow("a link to notes") << "notes link"
                                     << "own";
    QTest::newRow("a link to a button settings file") << "dat link"
                                                      << "own";
    QTest::newRow("a link to a FIFO") << "fifo link"
                                      << "own";
    QTest::newRow("a link that leads nowhere") << "dangling link"
                                               << "own";
    QTest::newRow("larger than settings can be") << "large"
                                                 << "own";
    QTest::newRow("a link to a file larger than settings can be") << "large link"
                                                                  << "own";
    QTest::newRow("the organization's file a FIFO") << "fifo"
                                                    << "organization";
    QTest::newRow("the organization's file a link to notes") << "notes link"
                                                             << "organization";
    QTest::newRow("the organization's file larger than settings can be") << "large"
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
    const QString fifo = Path("fifo");
    QFile::remove(fifo);
    // What a link leads to.
    QString target = m_codeplug;
    if (kind == "notes link") {
        target = Path("notes.txt");
        QVERIFY(WriteFile(target, "Buy milk\nCall Anna\nRadio: 145.500\nTODO\nend\n"));
    } else if (kind == "dat link") {
        target = Path("buttons.dat");
        QVERIFY(WriteFile(target, QByteArray("\x01\x02\x03\x56")));
    } else if (kind == "large link") {
        target = Path("large.conf");
        QVERIFY(WriteSettingsOfSize(target, MAX_SETTINGS_SIZE + 1));
    }
    if (kind == "fifo") {
        QVERIFY(::mkfifo(qPrintable(file), 0600) == 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(file));
    } else if (kind == "large") {
        // Settings but for their size: Qt would read them whole.
        QVERIFY(WriteSettingsOfSize(file, MAX_SETTINGS_SIZE + 1));
    } else if (kind == "fifo link") {
        QVERIFY(::mkfifo(qPrintable(fifo), 0600) == 0);
        QVERIFY(QFile::link(fifo, file));
    } else if (kind == "dangling link") {
        QVERIFY(QFile::link(Path("nothing-here.conf"), file));
    } else {
        QVERIFY(QFile::link(target, file));
    }
    const QByteArray targetBytes = ReadFile(target);
    const QByteArray fileBytes = kind == "large" ? ReadFile(file) : QByteArray();
    const QFileInfo before(file);

    const QString warning = kind == "large" ? TooLarge(file) : Unusable(file);
    // Started, with the defaults (English), warned once, and ended.
    QCOMPARE(Start(), "shown language=0\n" + warning + "\nclosed\n");
    QCOMPARE(ReadFile(target), targetBytes);
    QCOMPARE(kind == "large" ? ReadFile(file) : QByteArray(), fileBytes);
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
    QTest::newRow("a regular file as large as settings can be") << "largest";
    QTest::newRow("a link to a settings file") << "settings link";
    QTest::newRow("a link to settings the editor wrote") << "written link";
    QTest::newRow("a link to an empty file") << "empty link";
}

void TestSettingsFile::ordinaryFilesAndLinksToThemAreUsed() {
    QFETCH(QString, kind);
    const QString target = Path("dotfiles.conf");
    QFile::remove(target);
    bool italian = true;
    if (kind == "regular") {
        QVERIFY(WriteFile(m_settings, ITALIAN));
    } else if (kind == "largest") {
        QVERIFY(WriteSettingsOfSize(m_settings, MAX_SETTINGS_SIZE));
    } else if (kind == "settings link") {
        QVERIFY(WriteFile(target, ITALIAN));
        QVERIFY(QFile::link(target, m_settings));
    } else if (kind == "written link") {
        // Everything a start writes, the recent list too, read back.
        QCOMPARE(Start(), "shown language=0\nclosed\n");
        QVERIFY(QFile::rename(m_settings, target));
        QVERIFY(QFile::link(target, m_settings));
        italian = false;
    } else if (kind == "empty link") {
        QVERIFY(WriteFile(target, {}));
        QVERIFY(QFile::link(target, m_settings));
        italian = false;
    } else {
        italian = false;
    }
    QCOMPARE(Start(), QString("shown language=%1\nclosed\n").arg(italian ? 1 : 0));
    // Written at the end, through the link where there is one.
    const bool link = kind.endsWith("link");
    const QByteArray written = ReadFile(link ? target : m_settings);
    QVERIFY2(written.contains("OnTop=0") && written.contains("radio.rdt"), written.constData());
    QCOMPARE(QFileInfo(m_settings).isSymLink(), link);
}

void TestSettingsFile::readButNotSaved_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("settingsThere"); // Italian settings to read
    QTest::addColumn<QString>("named");      // "file", "folder" or "lock"
    QTest::newRow("a read-only mount") << "read-only mount" << true << "file";
    QTest::newRow("a read-only mount, no settings yet") << "read-only mount" << false << "folder";
    QTest::newRow("a folder this user may not write in")
        << "folder not writable" << true << "folder";
    QTest::newRow("a file this user may not write") << "file not writable" << true << "file";
    QTest::newRow("made read-only while the editor runs") << "read-only later" << true << "file";
    QTest::newRow("the lock file a link to an empty file") << "lock link" << true << "lock";
    QTest::newRow("the lock file a link that leads nowhere")
        << "dangling lock link" << true << "lock";
}

void TestSettingsFile::readButNotSaved() {
    QFETCH(QString, kind);
    QFETCH(bool, settingsThere);
    QFETCH(QString, named);
    const QString folder = m_config + "/Olmivar";
    const QString lock = m_settings + ".lock";
    const QString lockTarget = Path("empty");
    if (settingsThere)
        QVERIFY(WriteFile(m_settings, ITALIAN));
    // What the settings file holds once it can no longer be written.
    QByteArray settingsBytes;
    QStringList wrapper;
    std::function<void()> whileRunning;
    // As another user, for whom the modes count (root passes them by).
    const QStringList otherUser{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const bool root = ::geteuid() == 0;
    if (kind == "read-only mount") {
        // In a mount namespace of its own, which ends with the probe.
        wrapper = QStringList{
            "unshare", "-rm", "sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
            folder};
        if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
            QSKIP("unshare -rm cannot make a mount namespace here");
    } else if (kind.endsWith("not writable") || kind == "read-only later") {
        if (root) {
            // The other user must reach the test's files.
            for (const QString& dir : {m_dir.path(), m_config})
                QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadOther |
                                                       QFile::ExeOther));
            QVERIFY(QFile::setPermissions(m_codeplug,
                                          QFile::permissions(m_codeplug) | QFile::ReadOther));
            wrapper = otherUser;
            if (QProcess::execute("setpriv", otherUser + QStringList{"true"}) != 0)
                QSKIP("setpriv cannot start a process as another user here");
        }
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadOther;
        const auto makeReadOnly = [=, this, &settingsBytes] {
            QVERIFY(QFile::setPermissions(folder, all & ~(QFile::WriteOwner | QFile::WriteOther)));
            QVERIFY(QFile::setPermissions(m_settings, readable));
            settingsBytes = ReadFile(m_settings);
        };
        if (kind == "folder not writable") {
            QVERIFY(QFile::setPermissions(folder, all & ~(QFile::WriteOwner | QFile::WriteOther)));
            QVERIFY(QFile::setPermissions(m_settings,
                                          readable | QFile::WriteOwner | QFile::WriteOther));
        } else if (kind == "file not writable") {
            QVERIFY(QFile::setPermissions(folder, all));
            QVERIFY(QFile::setPermissions(m_settings, readable));
        } else {
            // Writable at start, for whoever runs the probe.
            QVERIFY(QFile::setPermissions(folder, all));
            QVERIFY(QFile::setPermissions(m_settings,
                                          readable | QFile::WriteOwner | QFile::WriteOther));
            whileRunning = makeReadOnly;
        }
    } else if (kind == "lock link") {
        QVERIFY(WriteFile(lockTarget, {}));
        QVERIFY(QFile::link(lockTarget, lock));
    } else {
        QVERIFY(QFile::link(Path("nothing-here"), lock));
    }
    if (!whileRunning)
        settingsBytes = ReadFile(m_settings);
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                      QDir::System | QDir::NoDotAndDotDot);

    const QString printed = Start(wrapper, whileRunning);
    // The modes are for others to see, and the test's folder for it to remove.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOwner);
    const QString file = named == "file" ? m_settings : named == "folder" ? folder : lock;
    // Started with the settings there, told once, and ended.
    QCOMPARE(
        printed,
        QString("shown language=%1\n%2\nclosed\n").arg(settingsThere ? 1 : 0).arg(NotSaved(file)));
    QCOMPARE(ReadFile(m_settings), settingsBytes);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
             before);
    if (kind.endsWith("lock link")) {
        QVERIFY(QFileInfo(lock).isSymLink());
        QVERIFY(!QFileInfo::exists(Path("nothing-here")));
    }
    if (kind == "lock link")
        QCOMPARE(ReadFile(lockTarget), QByteArray());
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
