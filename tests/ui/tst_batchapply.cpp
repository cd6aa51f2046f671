// SPDX-License-Identifier: GPL-3.0-or-later
// The apply to several codeplugs chosen at once: each file patched in its
// four bytes only, the files that are not codeplugs asked about once, a
// failing file not stopping the rest, Cancel before the next file, and one
// summary naming what became of each file.
#include "batchapply.h"
#include "outcomeview.h"
#include "prompts.h"
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "uitestsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace uitest;

namespace {

// A file of a codeplug's length whose prefix is broken: a renamed download.
QByteArray NotACodeplug(char first = 'X') {
    QByteArray image = MakeCodeplug({0x01, 0x02, 0x03, 0x04});
    image[0] = first;
    return image;
}

// The choices every case sets: rows 9, 0, 14 and "Don't Change!" in screen
// order, so codes 0x09 0x00 0x0E and the fourth byte kept.
const QList<int> CHOICE = {9, 0, 14, ROW_DONT_CHANGE};

} // namespace

class TestBatchApply : public WindowTest {
    Q_OBJECT

    // Each case's files: name and contents before.
    struct File {
        QString name;
        QByteArray before;
    };
    QList<File> m_files;

    QString Make(const QString& name, const QByteArray& bytes) {
        const QString path = Path(name);
        QFile::remove(path);
        if (!WriteFile(path, bytes))
            return {};
        m_files.append({name, bytes});
        return path;
    }

    // The file as it should be after a patch: its slots as chosen, the
    // fourth kept, nothing else touched.
    static QByteArray Patched(QByteArray before) {
        before[qsizetype(SLOT_FACTS[0].offset.value)] = 0x09;
        before[qsizetype(SLOT_FACTS[1].offset.value)] = 0x00;
        before[qsizetype(SLOT_FACTS[2].offset.value)] = 0x0E;
        return before;
    }

    static void SetChoices(CQuorvelDlg& dlg) {
        for (Slot slot : SLOT_ORDER)
            Selector(dlg, slot)->setCurrentIndex(CHOICE[SlotIndex(slot)]);
    }

private slots:
    void initTestCase() { QVERIFY(UseOwnSettingsFolder(m_settingsDir)); }
    void init() { m_files.clear(); }

    void oneFileAsBefore() {
        // One file from the multiple chooser: the one-file apply, its
        // question, and its notice; no summary.
        const QString download = Make("download.rdt", NotACodeplug());
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        SetChoices(dlg);
        script.AnswerFiles({download});
        script.answers << 0;
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QCOMPARE(script.nMultipleChoosers, 1);
        QCOMPARE(script.questions,
                 QStringList{"download.rdt does not look like a codeplug (it lacks the codeplug "
                             "prefix).\nPatch it anyway?"});
        QCOMPARE(ReadFile(download), Patched(NotACodeplug()));
        QVERIFY(script.messages.isEmpty());
        QVERIFY(script.details.isEmpty());
        QCOMPARE(script.notices, QStringList{"Codeplug Modified"});
    }

    void severalFiles_data() {
        QTest::addColumn<bool>("patchNotCodeplugs");
        QTest::newRow("not codeplugs skipped") << false;
        QTest::newRow("not codeplugs patched too") << true;
    }

    void severalFiles() {
        QFETCH(bool, patchNotCodeplugs);
        const QByteArray codeplug = MakeCodeplug({0x01, 0x02, 0x03, 0x04});
        const QByteArray already = Patched(MakeCodeplug({0x05, 0x0D, 0x58, 0x56}));
        QStringList chosen = {
            Make("a.rdt", codeplug),        Make("b download.rdt", NotACodeplug('X')),
            Make("c.rdt", already),         Make("d short.rdt", codeplug.left(1000)),
            Make("e locked.rdt", codeplug), Make("f download.rdt", NotACodeplug('Y')),
            Make("g.rdt", codeplug),
        };
        QVERIFY(!chosen.contains(QString()));
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        SetChoices(dlg);
        script.AnswerFiles(chosen);
        script.answers << (patchNotCodeplugs ? 0 : 1);
#ifndef Q_OS_WIN
        // Another program holds the lock: the file fails, the rest go on.
        LockHolder other(chosen[4], LockHolder::Kind::exclusive);
        QVERIFY(other.locked());
        const QString lockedWords =
            "e locked.rdt: Violazione di condivisione durante l'accesso a " + chosen[4] + ".";
#else
        // A read-only file: it cannot be opened to write.
        QVERIFY(QFile::setPermissions(chosen[4], QFile::ReadOwner));
        // Worded as one apply to it words it.
        const Outcome alone =
            ApplyButtonsToCodeplug(ButtonChoices(), Std(QDir::toNativeSeparators(chosen[4])));
        QCOMPARE(alone.failure, Failure::open);
        const QString lockedWords = "e locked.rdt: " + FailureText(alone, Language::English);
#endif
        QVERIFY(Choose(dlg, "actionApplyButtons"));

        // Asked once, naming both files without the prefix.
        QCOMPARE(script.questions,
                 QStringList{"2 of the chosen files do not look like codeplugs (they lack the "
                             "codeplug prefix):\nb download.rdt\nf download.rdt\nPatch them too?"});
        QCOMPARE(script.offered, (QList<QStringList>{{"&Yes", "&No"}}));

        // Only the four bytes of the codeplugs, and of the others only when
        // the user said so; the refused and failed files are as they were.
        QCOMPARE(ReadFile(chosen[0]), Patched(codeplug));
        QCOMPARE(ReadFile(chosen[2]), already);
        QCOMPARE(ReadFile(chosen[3]), codeplug.left(1000));
        QCOMPARE(ReadFile(chosen[4]), codeplug);
        QCOMPARE(ReadFile(chosen[6]), Patched(codeplug));
        for (int i : {1, 5}) {
            const QByteArray before = m_files[i].before;
            QCOMPARE(ReadFile(chosen[i]), patchNotCodeplugs ? Patched(before) : before);
        }

        // One summary, with the reason for each file not patched in the one
        // file's words; no notice, since not all were patched.
        QCOMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages[0].icon, QMessageBox::Warning);
        QString summary;
        QString details;
        if (patchNotCodeplugs) {
            summary = "7 files: 4 modified, 1 unchanged, 1 refused, 1 failed.\n"
                      "Refused:\nd short.rdt: File not Valid!\nFailed:\n" +
                      lockedWords;
            details = "Refused:\nd short.rdt: File not Valid!\n\nFailed:\n" + lockedWords +
                      "\n\nModified:\na.rdt\nb download.rdt\nf download.rdt\ng.rdt\n\n"
                      "Unchanged (they already held these settings):\nc.rdt";
        } else {
            summary = "7 files: 2 modified, 1 unchanged, 3 refused, 1 failed.\n"
                      "Refused:\nb download.rdt: does not look like a codeplug; not patched\n"
                      "d short.rdt: File not Valid!\n"
                      "f download.rdt: does not look like a codeplug; not patched\nFailed:\n" +
                      lockedWords;
            details = "Refused:\nb download.rdt: does not look like a codeplug; not patched\n"
                      "d short.rdt: File not Valid!\n"
                      "f download.rdt: does not look like a codeplug; not patched\n\nFailed:\n" +
                      lockedWords +
                      "\n\nModified:\na.rdt\ng.rdt\n\n"
                      "Unchanged (they already held these settings):\nc.rdt";
        }
        QCOMPARE(script.messages[0].text, summary);
        QCOMPARE(script.details, QStringList{details});
        QVERIFY(script.notices.isEmpty());
        // The window keeps no file of the batch: nothing loaded, nothing
        // remembered as a recent codeplug.
        QVERIFY(dlg.CodeplugPath().empty());
    }

    void allPatchedInItalian() {
        // Every file patched: the summary, then the notice, in the
        // interface language.
        const QByteArray codeplug = MakeCodeplug({0x01, 0x02, 0x03, 0x04});
        const QStringList chosen = {Make("uno.rdt", codeplug), Make("due.rdt", Patched(codeplug))};
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        QVERIFY(Choose(dlg, "actionItalian"));
        SetChoices(dlg);
        script.AnswerFiles(chosen);
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QVERIFY(script.questions.isEmpty());
        QCOMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages[0].icon, QMessageBox::Information);
        QCOMPARE(script.messages[0].text,
                 "2 file: 1 modificati, 1 invariati, 0 rifiutati, 0 non riusciti.");
        QCOMPARE(script.details,
                 QStringList{"Modificati:\nuno.rdt\n\nInvariati (avevano già queste "
                             "impostazioni):\ndue.rdt"});
        QCOMPARE(script.notices, QStringList{"Codeplug Modificato"});
        QCOMPARE(ReadFile(chosen[0]), Patched(codeplug));
    }

    void cancelBeforeTheNextFile_data() {
        QTest::addColumn<bool>("withDownload");
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        QTest::newRow("three not reached")
            << true << 2
            << "5 files: 2 modified, 0 unchanged, 0 refused, 0 failed.\n"
               "Cancelled: 3 files were not reached, and are as they were."
            << "Modified:\n1.rdt\n2.rdt\n\nNot reached:\n3.rdt\n4 download.rdt\n5.rdt";
        QTest::newRow("one not reached")
            << false << 3
            << "4 files: 3 modified, 0 unchanged, 0 refused, 0 failed.\n"
               "Cancelled: 1 file was not reached, and is as it was."
            << "Modified:\n1.rdt\n2.rdt\n3.rdt\n\nNot reached:\n5.rdt";
    }

    void cancelBeforeTheNextFile() {
        // Cancel before file `cancelAt`: those before it patched and
        // flushed, the rest not touched, and no question about a file never
        // reached.
        QFETCH(bool, withDownload);
        QFETCH(int, cancelAt);
        QFETCH(QString, text);
        QFETCH(QString, details);
        const QByteArray codeplug = MakeCodeplug({0x01, 0x02, 0x03, 0x04});
        QStringList chosen = {Make("1.rdt", codeplug), Make("2.rdt", codeplug),
                              Make("3.rdt", codeplug)};
        if (withDownload)
            chosen.append(Make("4 download.rdt", NotACodeplug()));
        chosen.append(Make("5.rdt", codeplug));
        ScriptedDialogs script;
        script.nCancelBatchAt = cancelAt;
        CQuorvelDlg dlg;
        dlg.Create();
        SetChoices(dlg);
        script.AnswerFiles(chosen);
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        for (int i = 0; i < chosen.size(); ++i)
            QCOMPARE(ReadFile(chosen[i]),
                     i < cancelAt ? Patched(m_files[i].before) : m_files[i].before);
        QVERIFY(script.questions.isEmpty());
        QCOMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages[0].text, text);
        QCOMPARE(script.details, QStringList{details});
        QVERIFY(script.notices.isEmpty());
    }

    void longListsGoToTheDetails() {
        // Twenty files of the wrong length: the box names fifteen, the
        // details all twenty.
        QStringList chosen;
        for (int i = 0; i < 20; ++i)
            chosen << Make(QStringLiteral("short%1.rdt").arg(i, 2, 10, QLatin1Char('0')), "x");
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        script.AnswerFiles(chosen);
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QCOMPARE(script.messages.size(), 1);
        const QStringList lines = script.messages[0].text.split('\n');
        QCOMPARE(lines.size(), 1 + 1 + 15 + 1);
        QCOMPARE(lines.constLast(), "and 5 more, listed in the details");
        QCOMPARE(script.details[0].split('\n').size(), 1 + 20);
        QVERIFY(script.details[0].endsWith("short19.rdt: File not Valid!"));
    }

    void realChooserTakesSeveral() {
        // The production apply chooser takes several existing files, keeps
        // its title and filter, and starts on the loaded codeplug. (Real
        // selections by keys are made under Xvfb: ui_x_batch_apply.)
        const QString document = Make("document.rdt", MakeCodeplug());
        CQuorvelDlg dlg;
        dlg.Create();
        {
            ScriptedDialogs script;
            QVERIFY(dlg.LoadCodeplug(Std(document)));
        }
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QString title;
        QStringList filters;
        QStringList selected;
        WhenModal<QFileDialog>([&](QFileDialog* shown) {
            mode = shown->fileMode();
            title = shown->windowTitle();
            filters = shown->nameFilters();
            selected = shown->selectedFiles();
            shown->reject();
        });
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QCOMPARE(title, "Apply");
        QCOMPARE(filters, QStringList{"Codeplug Files (*.rdt)"});
        QCOMPARE(selected, QStringList{document});
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

QTEST_MAIN(TestBatchApply)
#include "tst_batchapply.moc"
