// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window on a system whose user interface is Italian: the window
// system's own texts follow the system, the program's follow the chosen
// interface language.
#include "maindialogtemplate.h"
#include "prompts.h"
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "uitestsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace uitest;

class TestItalianSystem : public QObject {
    Q_OBJECT
public:
    static void initMain() { qputenv("LC_ALL", "it_IT.UTF-8"); }

private:
    QTemporaryDir m_settingsDir;

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Olmivar"));
        QVERIFY(UseOwnSettingsFolder(m_settingsDir));
    }

    void init() { QSettings().clear(); }

    void firstStartIsEnglish() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        QCOMPARE(TickedLanguage(dlg), 0);
        QCOMPARE(Selector(dlg, Slot::TopShort)->itemText(0), "Unassigned");
        QCOMPARE(LabelText(dlg, "labelTopShort"), " Top Button (short press)");
        QCOMPARE(MenuBar(dlg)->actions().at(1)->text(), "&Language");

        // The window menu speaks the system's language, our item included.
        QMenu* windowMenu = WindowMenuOf(dlg);
        QCOMPARE(FindMenuItem(windowMenu, "actionMaximize")->text(), "I&ngrandisci");
        QAction* onTop = FindMenuItem(windowMenu, "actionOnTop");
        QCOMPARE(onTop->text(), "Primo Piano");
        QVERIFY(windowMenu->actions().indexOf(onTop) > 0);
        QVERIFY(windowMenu->actions().at(windowMenu->actions().indexOf(onTop) - 1)->isSeparator());
        QVERIFY(!IsMenuItemChecked(onTop));
    }

    void applyChooserTitledBySystem() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QVERIFY(Choose(dlg, "actionItalian"));
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QVERIFY(Choose(dlg, "actionEnglish"));
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QCOMPARE(script.choosers.size(), 3);
        for (const FILE_CHOOSER& chooser : script.choosers)
            QCOMPARE(chooser.strTitle, "Applica");
        // The other choosers keep the platform's own title.
        QVERIFY(Choose(dlg, "actionLoadCodeplug"));
        QCOMPARE(script.choosers.last().strTitle, QString());
        // Switching the language leaves the window-menu item alone.
        QCOMPARE(FindMenuItem(WindowMenuOf(dlg), "actionOnTop")->text(), "Primo Piano");
    }
};

QTEST_MAIN(TestItalianSystem)
#include "tst_italiansystem.moc"
