// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window on an English system: start state, language, commands
// with their choosers, menus, window-menu commands, drops, the guard around
// commands, and the remembered window settings.
#include "aboutdlg.h"
#include "dialogunits.h"
#include "maindialogtemplate.h"
#include "notice.h"
#include "prompts.h"
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "texts.h"
#include "uitestsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <csignal>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

using namespace uitest;

namespace {

// Expected MenuTexts output for the English bar, read in order: a top-level title stands alone,
// each command is its text, then '#', then its object name, and "-" marks a separator. The Recent
// Codeplugs entry has nothing after the '#'. Comparing the whole list checks texts, order,
// separators and object names in one step.
const QStringList ENGLISH_MENU = {
    "&File",
    "Load Codeplug...#actionLoadCodeplug",
    "Save Codeplug#actionSaveCodeplug",
    "Save Codeplug as...#actionSaveCodeplugAs",
    "-",
    "Apply Buttons Settings to Codeplug...#actionApplyButtons",
    "-",
    "Load Buttons Settings...#actionLoadButtons",
    "Save Buttons Settings as...#actionSaveButtonsAs",
    "-",
    "Recent Codeplugs#",
    "-",
    "Exit#actionExit",
    "&Language",
    "English#actionEnglish",
    "Italian#actionItalian",
    "&?",
    "Info...#actionAbout",
};

// Same entries, in the same order and with the same object names as ENGLISH_MENU; only the texts
// differ. A language switch must therefore rename the existing items rather than build a different
// menu. The "&File", "&?" and "Info..." texts are identical in both languages.
const QStringList ITALIAN_MENU = {
    "&File",
    "Carica Codeplug...#actionLoadCodeplug",
    "Salva Codeplug#actionSaveCodeplug",
    "Salva Codeplug con Nome...#actionSaveCodeplugAs",
    "-",
    "Applica Impostazioni Pulsanti a Codeplug...#actionApplyButtons",
    "-",
    "Carica Impostazioni Pulsanti...#actionLoadButtons",
    "Salva Impostazioni Pulsanti con Nome...#actionSaveButtonsAs",
    "-",
    "Codeplug Recenti#",
    "-",
    "Esci#actionExit",
    "&Lingua",
    "Inglese#actionEnglish",
    "Italiano#actionItalian",
    "&?",
    "Info...#actionAbout",
};

// The leading space is part of each expected label text. The order follows LABEL_IDS: top short,
// bottom short, top long, bottom long.
const QStringList ENGLISH_LABELS = {" Top Button (short press)", " Bottom Button (short press)",
                                    " Top Button (long press)", " Bottom Button (long press)"};
// Italian labels in the same LABEL_IDS order, so Labels(dlg) can be compared with either list
// directly.
const QStringList ITALIAN_LABELS = {
    " Pulsante Alto (pressione breve)", " Pulsante Basso (pressione breve)",
    " Pulsante Alto (pressione lunga)", " Pulsante Basso (pressione lunga)"};

// The order here fixes the order of the strings Labels returns, and so must match ENGLISH_LABELS
// and ITALIAN_LABELS.
const int LABEL_IDS[] = {IDC_LABEL_TOP_SHORT, IDC_LABEL_BOTTOM_SHORT, IDC_LABEL_TOP_LONG,
                         IDC_LABEL_BOTTOM_LONG};

// qobject_cast yields null for a control that is not a QLabel, so this is only called with label
// IDs. IDC_CODEPLUG_NAME is read through it as well, so that control is expected to be a QLabel
// too.
QString Text(const CQuorvelDlg& dlg, int nID) {
    return qobject_cast<QLabel*>(Control(dlg, nID))->text();
}

// Collects the four button-label texts in LABEL_IDS order, for comparison with one of the two
// label lists.
QStringList Labels(const CQuorvelDlg& dlg) {
    QStringList texts;
    for (int id : LABEL_IDS)
        texts << Text(dlg, id);
    return texts;
}

// Current row of each selector in SLOT_ORDER order; each row indexes the function catalogue. After
// radio.rdt is loaded this reads {5, 13, 32, 0}.
QList<int> Positions(const CQuorvelDlg& dlg) {
    QList<int> positions;
    for (Slot slot : SLOT_ORDER)
        positions << Selector(dlg, slot)->currentIndex();
    return positions;
}

// Assumes four slots: positions must hold at least four entries, and entry i goes to
// SLOT_ORDER[i], the same order that Positions reads back.
void SetPositions(CQuorvelDlg& dlg, const QList<int>& positions) {
    for (int i = 0; i < 4; ++i)
        Selector(dlg, SLOT_ORDER[std::size_t(i)])->setCurrentIndex(positions[i]);
}

// Every item text of a selector, row 0 first, for comparison with CatalogueNames.
QStringList Entries(const QComboBox* selector) {
    QStringList entries;
    for (int i = 0; i < selector->count(); ++i)
        entries << selector->itemText(i);
    return entries;
}

// Language 0 gives the English catalogue and any other value the Italian one. The result has
// FUNCTION_COUNT names, decoded from UTF-8 so that accented Italian text compares correctly.
QStringList CatalogueNames(int language) {
    QStringList names;
    for (int row = 0; row < FUNCTION_COUNT; ++row)
        names << QString::fromUtf8(
            FunctionName(row, language == 0 ? Language::English : Language::Italian));
    return names;
}

// Text of the window menu's on-top item; on an English system it stays "On Top" whatever interface
// language is chosen.
QString OnTopText(const CQuorvelDlg& dlg) {
    return FindMenuItem(WindowMenuOf(dlg), "actionOnTop")->text();
}

// Once a native window exists, both the widget flag and the native window's flag must carry the
// stay-on-top hint. Before the window is shown, windowHandle() can be null, and then only the
// widget flag is checked.
bool IsOnTop(const CQuorvelDlg& dlg) {
    const bool widget = dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    const QWindow* window = dlg.windowHandle();
    return window ? widget && window->flags().testFlag(Qt::WindowStaysOnTopHint) : widget;
}

// Where the window opens when it is not placed: centred on the work area.
QPoint CentredPosition(const CQuorvelDlg& dlg) {
    // Available geometry excludes task bars. With a 1920x1040 work area at (0,0) and a 600x300
    // frame, the integer halves give (660, 370).
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = dlg.frameGeometry().size();
    return {work.x() + (work.width() - size.width()) / 2,
            work.y() + (work.height() - size.height()) / 2};
}

// Drags `urls` onto the window at `point` (dialog coordinates) through the
// widget there; true when the window took the drag. What it took is opened
// later, once the drop has returned.
bool SendDrop(CQuorvelDlg& dlg, const QPoint& point, const QList<QUrl>& urls) {
    // The events below hold a pointer to this object. It stays alive long enough because sendEvent
    // delivers each event synchronously, before returning.
    QMimeData mime;
    mime.setUrls(urls);
    // childAt returns the deepest child under the point. On bare background it returns null, and
    // the dialog itself then receives the drag.
    QWidget* target = dlg.childAt(point);
    if (!target)
        target = &dlg;
    // Drag events carry positions local to the receiving widget, so the dialog-coordinate point is
    // converted to the target's coordinates first.
    const QPoint local = target->mapFrom(&dlg, point);
    // A drop is sent only when the enter event was accepted, as in a real drag: a widget that
    // refuses the enter never sees the drop.
    QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(local), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // A freshly built event starts out accepted. Ignoring it first means isAccepted afterwards
    // reports only what the handler decided.
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// SendDrop, then the window opens what it took.
bool Drop(CQuorvelDlg& dlg, const QPoint& point, const QList<QUrl>& urls) {
    // Delivers the meta-calls the drop posted to the dialog, which is where the taken file is
    // opened. Callers therefore see the notice or message immediately on return.
    const bool taken = SendDrop(dlg, point, urls);
    QCoreApplication::sendPostedEvents(&dlg, QEvent::MetaCall);
    return taken;
}

// Converts a point in widget coordinates to dialog coordinates, the form SendDrop and Drop expect.
QPoint InDialog(const CQuorvelDlg& dlg, const QWidget* widget, const QPoint& point) {
    return widget->mapTo(&dlg, point);
}

} // namespace

// Every slot builds its own CQuorvelDlg. init clears the stored settings first, so keys written by
// one test or data row do not reach the next.
class TestMainWindow : public WindowTest {
    Q_OBJECT

private:
    // Both paths are set once in initTestCase and shared by the slots. The slots here only read
    // these two files; the ones that save use files of their own.
    QString m_codeplug; // slots hold rows 5, 13, 32, 0
    QString m_settings; // rows 1, 2, 3, 4

private slots:
    void initTestCase() {
        // Test mode points QStandardPaths at test locations, so the user's own standard folders
        // are left alone.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Olmivar"));
        QVERIFY(UseOwnSettingsFolder(m_settingsDir));
        QVERIFY(m_dir.isValid());
        // Path presumably places the names in m_dir, whose validity is checked just above.
        m_codeplug = Path("radio.rdt");
        m_settings = Path("buttons.dat");
        // One codeplug image, read by many slots; after loading, the selectors sit at rows 5, 13,
        // 32 and 0.
        QVERIFY(WriteFile(m_codeplug, MakeCodeplug({0x05, 0x0D, 0x58, 0x00})));
        // The settings file is four bytes; loading it sets the four selectors to rows 1, 2, 3 and
        // 4, one byte per slot.
        QVERIFY(WriteFile(m_settings, QByteArray("\x01\x02\x03\x04", 4)));
    }

    // Qt calls init before each test function and before each data row, so every case starts with
    // no stored keys.
    void init() { QSettings().clear(); }

    // An invalid QVariant in "stored" means no Language key is written at all, the first-start
    // case.
    void startState_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("language");
        QTest::newRow("first start") << QVariant() << 0;
        QTest::newRow("English") << QVariant(0) << 0;
        QTest::newRow("Italian") << QVariant(1) << 1;
    }

    void startState() {
        QFETCH(QVariant, stored);
        QFETCH(int, language);
        // The key is written only for valid values; first start must find no Language key.
        if (stored.isValid())
            Store("Language", stored);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        // The QPointer becomes null if the bar is destroyed. Before Create, the bar already exists
        // and carries the English texts.
        QPointer<QMenuBar> templateMenu = MenuBar(dlg);
        QCOMPARE(MenuTexts(templateMenu), ENGLISH_MENU);

        dlg.Create();
        QCOMPARE(TickedLanguage(dlg), language);
        // One menu bar for the window's life, its texts set anew.
        QCOMPARE(MenuBar(dlg), templateMenu.data());
        // The template's bar is kept after Create, and its texts follow the stored language.
        QCOMPARE(MenuTexts(MenuBar(dlg)), language ? ITALIAN_MENU : ENGLISH_MENU);

        // Every selector starts on row 0, lists the whole catalogue in the current language and
        // cannot be edited.
        for (Slot slot : SLOT_ORDER) {
            const QComboBox* selector = Selector(dlg, slot);
            QCOMPARE(selector->currentIndex(), 0);
            QCOMPARE(Entries(selector), CatalogueNames(language));
            QVERIFY(!selector->isEditable());
        }
        QCOMPARE(Selector(dlg, Slot::TopShort)->itemText(0),
                 language ? "Non Assegnato" : "Unassigned");
        // Row 33 is the "Don't Change!" entry, which other slots place and check in both
        // languages.
        QCOMPARE(Selector(dlg, Slot::TopShort)->itemText(33),
                 language ? "-- Non Cambiare! --" : "-- Don't Change! --");
        QCOMPARE(Labels(dlg), language ? ITALIAN_LABELS : ENGLISH_LABELS);
        QCOMPARE(Text(dlg, IDC_LABEL_CODEPLUG), " Codeplug");
        // Before any load the name field is empty.
        QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), QString());
        QCOMPARE(dlg.windowTitle(), "Olmivar Kelvara - by Dornaq");
        // The window-menu item belongs to the window system's texts, so on an English system it
        // reads "On Top" even when Italian is stored.
        QCOMPARE(OnTopText(dlg), "On Top");
        // Creating the window shows no message boxes.
        QVERIFY(script.messages.isEmpty());
    }

    void layoutFollowsTemplate() {
        CQuorvelDlg dlg;
        dlg.Create();
        // Geometry is compared only after the window is shown and exposed, once layout has run.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Five rows, labels left, selectors right, in the on-screen order.
        const int rows[5][2] = {{IDC_LABEL_CODEPLUG, IDC_CODEPLUG_NAME},
                                {IDC_LABEL_TOP_SHORT, IDC_TOP_SHORT},
                                {IDC_LABEL_BOTTOM_SHORT, IDC_BOTTOM_SHORT},
                                {IDC_LABEL_TOP_LONG, IDC_TOP_LONG},
                                {IDC_LABEL_BOTTOM_LONG, IDC_BOTTOM_LONG}};
        // Starting at -1 lets the first row pass. Each later label must sit strictly lower than
        // the one before it.
        int lastTop = -1;
        for (const auto& row : rows) {
            const QRect label = Control(dlg, row[0])->geometry();
            const QRect field = Control(dlg, row[1])->geometry();
            QVERIFY(label.top() > lastTop);
            QVERIFY(label.right() < field.left());
            // The centres of the label and its field differ by at most half the label height, so
            // they share a row.
            QVERIFY(qAbs(label.center().y() - field.center().y()) <= label.height() / 2);
            lastTop = label.top();
        }
        // The template's measures in dialog units of the dialog's font.
        const QWidget* label = Child(dlg, "labelTopShort");
        const QWidget* client = label->parentWidget();
        // Template measures are turned into pixels through the label's font. Every comparison
        // below uses this converter.
        const DialogUnits du(label->font());
        // Template coordinates are relative to the client area, so each expected rectangle is
        // shifted by its contents origin.
        const QPoint edge = client->contentsRect().topLeft();
        QCOMPARE(client->contentsRect().size(), du.size(299, 102));
        QCOMPARE(label->geometry(), du.rect(6, 30, 120, 12).translated(edge));
        QCOMPARE(Child(dlg, "codeplugName")->geometry(), du.rect(132, 6, 162, 12).translated(edge));
        // For the last selector only the position and the width are compared; its height is not
        // checked.
        const QRect selector = Selector(dlg, Slot::BottomLong)->geometry();
        QCOMPARE(selector.topLeft(), du.rect(132, 84, 0, 0).topLeft() + edge);
        QCOMPARE(selector.width(), du.x(162));
        // The dialog font must resolve to 10 points, the size the dialog-unit measures above are
        // based on.
        QCOMPARE(QFontInfo(label->font()).pointSize(), 10);

        // Tab order: the four selectors in template order.
        QCOMPARE(QApplication::focusWidget(), Selector(dlg, Slot::TopShort));
        // Together these three checks trace the focus chain TopShort, BottomShort, TopLong,
        // BottomLong, beginning at the widget that has focus on start.
        QCOMPARE(Selector(dlg, Slot::TopShort)->nextInFocusChain(),
                 Selector(dlg, Slot::BottomShort));
        QCOMPARE(Selector(dlg, Slot::BottomShort)->nextInFocusChain(),
                 Selector(dlg, Slot::TopLong));
        QCOMPARE(Selector(dlg, Slot::TopLong)->nextInFocusChain(), Selector(dlg, Slot::BottomLong));
        // Light blue behind the labels, the system's colours in the selectors.
        QCOMPARE(Child(dlg, "labelTopShort")->palette().color(QPalette::Window),
                 QColor(166, 202, 240));
        // The selectors keep the application palette's window colour; only the labels get the
        // light blue.
        QCOMPARE(Selector(dlg, Slot::TopShort)->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Window));
        // Neither maximised nor resized by the user.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    }

    void languageSwitch() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.LoadCodeplug(m_codeplug.toStdString());
        // Includes row 33, so that the "Don't Change!" text is seen renamed while its row stays
        // the same.
        const QList<int> positions = {5, 33, 13, 0};
        SetPositions(dlg, positions);
        const QString name = Text(dlg, IDC_CODEPLUG_NAME);
        QCOMPARE(name, "radio.rdt");

        // Switching the language rebuilds only texts: every selector keeps its row.
        QVERIFY(Choose(dlg, "actionItalian"));
        QCOMPARE(TickedLanguage(dlg), 1);
        QCOMPARE(Positions(dlg), positions);
        QCOMPARE(Selector(dlg, Slot::BottomShort)->currentText(), "-- Non Cambiare! --");
        QCOMPARE(Entries(Selector(dlg, Slot::BottomLong)), CatalogueNames(1));
        QCOMPARE(Labels(dlg), ITALIAN_LABELS);
        QCOMPARE(MenuTexts(MenuBar(dlg)), ITALIAN_MENU);
        // The caption stays the application part, after the open codeplug.
        QCOMPARE(dlg.windowTitle(), "radio.rdt[*] - Olmivar Kelvara - by Dornaq");
        // SetPositions changed the choices after loading, which marks the window as modified.
        QVERIFY(dlg.isWindowModified());
        QCOMPARE(Text(dlg, IDC_LABEL_CODEPLUG), " Codeplug");
        QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), name);
        QCOMPARE(OnTopText(dlg), "On Top");

        // The same language again: the same menu, no text changes.
        QPointer<QMenuBar> menu = MenuBar(dlg);
        QVERIFY(Choose(dlg, "actionItalian"));
        QCOMPARE(MenuBar(dlg), menu.data());
        QCOMPARE(MenuTexts(MenuBar(dlg)), ITALIAN_MENU);
        QCOMPARE(Labels(dlg), ITALIAN_LABELS);
        QCOMPARE(Entries(Selector(dlg, Slot::TopShort)), CatalogueNames(1));
        QCOMPARE(Positions(dlg), positions);

        // Back to English: the same rows, with English labels, menu and entries.
        QVERIFY(Choose(dlg, "actionEnglish"));
        QCOMPARE(Positions(dlg), positions);
        QCOMPARE(Labels(dlg), ENGLISH_LABELS);
        QCOMPARE(MenuTexts(MenuBar(dlg)), ENGLISH_MENU);
        QCOMPARE(Selector(dlg, Slot::BottomShort)->currentText(), "-- Don't Change! --");
        // Nothing is written before the window ends.
        QVERIFY(StoredKeys().isEmpty());
    }

    // Each row picks the interface language by the action's object name and lists the two success
    // notices expected in that language.
    void modelOperationsReachTheWindow_data() {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("English") << QByteArray("actionEnglish")
                                 << QStringList{"Codeplug Loaded", "Settings Loaded"};
        QTest::newRow("Italian") << QByteArray("actionItalian")
                                 << QStringList{"Codeplug Caricato", "Impostazioni Caricate"};
    }

    void modelOperationsReachTheWindow() {
        QFETCH(QByteArray, language);
        QFETCH(QStringList, notices);
        const QString unknown = Path("unknown.rdt");
        // The same image as radio.rdt except for its last slot byte.
        QVERIFY(WriteFile(unknown, MakeCodeplug({0x05, 0x0D, 0x58, 0x10})));
        // Never created, so loading it must fail.
        const QString missing = Path("missing.rdt");

        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        // The data column holds the action's object name as bytes, passed straight to Choose.
        QVERIFY(Choose(dlg, language.constData()));

        dlg.LoadCodeplug(m_codeplug.toStdString());
        // Loading a codeplug sets all four selectors from its slot bytes and shows the file name.
        QCOMPARE(Positions(dlg), (QList<int>{5, 13, 32, 0}));
        QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), "radio.rdt");
        dlg.LoadButtonSettings(m_settings.toStdString());
        // Loading button settings changes only the rows; the notices recorded so far are exactly
        // the two success texts.
        QCOMPARE(Positions(dlg), (QList<int>{1, 2, 3, 4}));
        QCOMPARE(script.notices, notices);
        QVERIFY(script.messages.isEmpty());

        // Failures: exclamation boxes titled with the application name,
        // the program's own texts in English whatever the language.
        dlg.LoadCodeplug(unknown.toStdString());
        // The settings file is not a codeplug, so loading it fails with a message.
        dlg.LoadCodeplug(m_settings.toStdString());
        dlg.LoadCodeplug(missing.toStdString());
        // One warning per failed load, in the order the loads ran: messages[0] for unknown.rdt,
        // [1] for buttons.dat, [2] for the missing file.
        QCOMPARE(script.messages.size(), 3);
        for (const ScriptedDialogs::Message& message : script.messages) {
            QCOMPARE(message.icon, QMessageBox::Warning);
            QCOMPARE(message.title, QCoreApplication::applicationName());
        }
        QCOMPARE(script.messages[0].text, "File Data Error!");
        // The byte not in the catalogue leaves the bottom-long selector on ROW_DONT_CHANGE.
        QCOMPARE(Selector(dlg, Slot::BottomLong)->currentIndex(), ROW_DONT_CHANGE);
        QCOMPARE(script.messages[1].text, "File not Valid!");
        // This text is the file's full path followed by " non trovato.", and it reads so even when
        // English is the chosen language.
        QCOMPARE(script.messages[2].text, missing + " non trovato.");
        // Two earlier notices plus one for unknown.rdt; the two failures add none.
        QCOMPARE(script.notices.size(), 3); // the unknown byte still loads
    }

    void realNotice() {
        ScriptedDialogs script;
        // With recording off, the real notice dialog is shown instead of being counted in
        // script.notices.
        script.bRecordNotices = false;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();

        QString shown;
        QWidget* owner = nullptr;
        // The callback receives the notice once it is up; here it reads its text and its parent.
        WhenModal<CTempDlg>([&](CTempDlg* notice) {
            shown = notice->findChild<QLabel*>("noticeText")->text();
            owner = notice->parentWidget();
        });
        QElapsedTimer clock;
        clock.start();
        dlg.LoadCodeplug(m_codeplug.toStdString());
        // Undisturbed, the notice stays for close to a second, and LoadCodeplug does not return
        // until it has gone.
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(shown, "Codeplug Loaded");
        QCOMPARE(owner, &dlg);
        // Once the load returns, no modal widget is left open.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // Enter ends it at once, and the operation goes on as after the timeout.
        QVERIFY(Choose(dlg, "actionItalian"));
        WhenModal<CTempDlg>([](CTempDlg* notice) { QTest::keyClick(notice, Qt::Key_Return); });
        clock.restart();
        dlg.LoadButtonSettings(m_settings.toStdString());
        // Dismissed by Enter, the notice returns well within 900 ms.
        QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
        // The settings still load after the early dismissal.
        QCOMPARE(Positions(dlg), (QList<int>{1, 2, 3, 4}));

        // So does Esc, which stays with the notice.
        WhenModal<CTempDlg>([](CTempDlg* notice) { QTest::keyClick(notice, Qt::Key_Escape); });
        clock.restart();
        dlg.LoadCodeplug(m_codeplug.toStdString());
        QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(dlg.isVisible());
        // Dismissing a notice stores nothing.
        QVERIFY(StoredKeys().isEmpty());
    }

    // "ends" says whether this way of leaving closes the window and writes the settings.
    void endings_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("ends");
        QTest::newRow("Enter") << "Enter" << false;
        QTest::newRow("keypad Enter") << "keypad Enter" << false;
        QTest::newRow("Escape") << "Escape" << true;
        QTest::newRow("close request") << "close" << true;
        QTest::newRow("Exit command") << "Exit" << true;
        QTest::newRow("window menu Close") << "Close" << true;
    }

    void endings() {
        QFETCH(QString, how);
        QFETCH(bool, ends);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Italian is chosen first, so that an ending writes Language 1.
        QVERIFY(Choose(dlg, "actionItalian"));

        // Enter, on a selector or the keypad, must leave the window open, unlike a plain dialog's
        // default button.
        if (how == "Enter")
            QTest::keyClick(Selector(dlg, Slot::TopShort), Qt::Key_Return);
        else if (how == "keypad Enter")
            QTest::keyClick(&dlg, Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == "Escape")
            QTest::keyClick(Selector(dlg, Slot::TopShort), Qt::Key_Escape);
        else if (how == "close")
            dlg.close();
        else if (how == "Exit")
            QVERIFY(Choose(dlg, "actionExit"));
        else
            QVERIFY(Choose(dlg, "actionClose"));

        // The window stays visible exactly in the rows where "ends" is false.
        QCOMPARE(dlg.isVisible(), !ends);
        // An Enter that is ignored writes nothing, and the window keeps its menu bar.
        if (!ends) {
            QVERIFY(StoredKeys().isEmpty());
            QVERIFY(MenuBar(dlg));
            return;
        }
        // Through OnCancel: the settings written.
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // Language 1 reflects the switch to Italian made above.
        QCOMPARE(Stored("Language").toInt(), 1);
        // X and Y store the frame's top-left corner, the same point restorePosition compares with
        // pos().
        QCOMPARE(Stored("X").toInt(), dlg.frameGeometry().left());
        QCOMPARE(Stored("Y").toInt(), dlg.frameGeometry().top());
        // On-top was never switched on, so 0 is stored.
        QCOMPARE(Stored("OnTop").toInt(), 0);
    }

    // DoModal is called without Create; this checks that it still builds the window and runs it
    // until Escape.
    void doModalEndsOnEscape() {
        CQuorvelDlg dlg;
        // Inside the modal loop: Return leaves the window open, then Escape rejects it.
        WhenModal<CQuorvelDlg>([](CQuorvelDlg* modal) {
            QTest::keyClick(Selector(*modal, Slot::TopShort), Qt::Key_Return);
            QVERIFY(modal->isVisible());
            QTest::keyClick(Selector(*modal, Slot::TopShort), Qt::Key_Escape);
        });
        QCOMPARE(dlg.DoModal(), int(QDialog::Rejected));
        // The Escape path writes the default language too, not only changed values.
        QCOMPARE(Stored("Language").toInt(), 0);
    }

    // Per command: the chooser's accept mode, default suffix, whether it starts on the loaded
    // codeplug, its filter, its title (empty for the platform's own) and the success notice.
    void commands_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("defExt");
        QTest::addColumn<bool>("startsOnCodeplug");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("notice");
        const QString rdt = "Codeplug Files (*.rdt)";
        const QString dat = "DAT Files (*.dat)";
        QTest::newRow("load codeplug")
            << QByteArray("actionLoadCodeplug") << true << "" << false << rdt << ""
            << "Codeplug Loaded";
        QTest::newRow("save codeplug as")
            << QByteArray("actionSaveCodeplugAs") << false << "rdt" << true << rdt << ""
            << "Codeplug Written";
        QTest::newRow("apply buttons")
            << QByteArray("actionApplyButtons") << true << "rdt" << true << rdt << "Apply"
            << "Codeplug Modified";
        QTest::newRow("load buttons")
            << QByteArray("actionLoadButtons") << true << "" << false << dat << ""
            << "Settings Loaded";
        QTest::newRow("save buttons as")
            << QByteArray("actionSaveButtonsAs") << false << "dat" << false << dat << ""
            << "Settings Written";
    }

    // Each row first cancels the chooser and checks that nothing changed, then answers it with a
    // file and checks the operation's result.
    void commands() {
        QFETCH(QByteArray, command);
        QFETCH(bool, open);
        QFETCH(QString, defExt);
        QFETCH(bool, startsOnCodeplug);
        QFETCH(QString, filter);
        QFETCH(QString, title);
        QFETCH(QString, notice);

        const QString source = Path("source.rdt");
        const QByteArray sourceImage = MakeCodeplug({0x01, 0x02, 0x03, 0x04});
        QVERIFY(WriteFile(source, sourceImage));
        // The name carries the command so that rows do not share a file, with ".dat" for the DAT
        // filter and ".rdt" otherwise.
        const QString target = Path(QStringLiteral("target-%1.%2")
                                        .arg(QString::fromLatin1(command))
                                        .arg(filter.startsWith("DAT") ? "dat" : "rdt"));
        // Removed first, so the save rows start with no target file at all.
        QFile::remove(target);
        const QByteArray targetImage = MakeCodeplug({0x05, 0x0D, 0x58, 0x00});
        // Expected target contents before the command: empty for the save rows, a four-byte
        // settings file for Load Buttons, and otherwise a codeplug image.
        const QByteArray targetBefore = !open ? QByteArray()
                                        : command == "actionLoadButtons"
                                            ? QByteArray("\x07\x08\x09\x0A", 4)
                                            : targetImage;
        // Only the open commands need an existing target to pick.
        if (open)
            QVERIFY(WriteFile(target, targetBefore));

        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.LoadCodeplug(source.toStdString());
        // Row 33 in the last slot is "Don't Change!", which saving and applying must treat
        // specially.
        const QList<int> choice = {14, 15, 0, 33};
        SetPositions(dlg, choice);
        // Drops the notice from loading the source, so that only this command's notice is counted.
        script.notices.clear();

        // Cancelled: nothing changes, nothing is shown. Loading another
        // codeplug first lets the changed choices go.
        script.AnswerCancel();
        if (command == "actionLoadCodeplug")
            script.unsavedAnswers << Prompts::UnsavedAnswer::discard;
        QVERIFY(Choose(dlg, command.constData()));
        // Exactly one chooser was asked for; its settings come from the data row.
        QCOMPARE(script.choosers.size(), 1);
        const FILE_CHOOSER& asked = script.choosers.first();
        QCOMPARE(asked.acceptMode, open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        QCOMPARE(asked.strDefaultSuffix, defExt);
        // Save As and Apply start on the loaded codeplug's path, the other commands on no file
        // name.
        QCOMPARE(asked.strFileName, startsOnCodeplug ? source : QString());
        QCOMPARE(asked.strNameFilter, filter);
        QCOMPARE(asked.strTitle, title);
        QVERIFY(script.notices.isEmpty());
        QVERIFY(script.messages.isEmpty());
        QCOMPARE(Positions(dlg), choice);
        QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), "source.rdt");
        // Cancelling creates no file: open rows keep the one written above, and save rows still
        // have none.
        QCOMPARE(QFile::exists(target), open);
        QCOMPARE(ReadFile(target), targetBefore);

        // Chosen: the operation runs on the chosen file.
        script.AnswerFile(target);
        if (command == "actionLoadCodeplug")
            script.unsavedAnswers << Prompts::UnsavedAnswer::discard;
        QVERIFY(Choose(dlg, command.constData()));
        // Counts both choosers, the cancelled one and the answered one.
        QCOMPARE(script.choosers.size(), 2);
        QCOMPARE(script.notices, QStringList{notice});
        QVERIFY(script.messages.isEmpty());
        const QByteArray written = ReadFile(target);
        // The bytes expected for the first three choices, rows 14, 15 and 0. The fourth choice,
        // "Don't Change!", writes no byte of its own.
        const QByteArray chosenCodes("\x0E\x15\x00", 3);
        if (command == "actionLoadCodeplug") {
            // Loading target.rdt, a copy of radio.rdt's image, gives its rows.
            QCOMPARE(Positions(dlg), (QList<int>{5, 13, 32, 0}));
            QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), QFileInfo(target).fileName());
        } else if (command == "actionSaveCodeplugAs") {
            // "Don't Change!" keeps the loaded codeplug's byte.
            QCOMPARE(written.size(), qsizetype(CODEPLUG_SIZE));
            // The fourth byte, 0x04, is the source image's own last slot byte, kept unchanged.
            QCOMPARE(SlotBytes(written), chosenCodes + QByteArray("\x04", 1));
            // The chooser's answer, named as every other name is: with the
            // system's separators.
            QCOMPARE(QString::fromStdString(dlg.CodeplugPath()), QDir::toNativeSeparators(target));
            QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), QFileInfo(target).fileName());
        } else if (command == "actionApplyButtons") {
            // Patched in place: the slots only, "Don't Change!" left alone.
            QByteArray expected = targetImage;
            for (int i = 0; i < 3; ++i)
                expected[qsizetype(SLOT_FACTS[std::size_t(i)].offset.value)] = chosenCodes[i];
            QCOMPARE(written, expected);
            // Applying writes into another file but keeps the source as the open codeplug.
            QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), "source.rdt");
        } else if (command == "actionLoadButtons") {
            // The settings file's bytes 07 08 09 0A give rows 7, 8, 9 and 10.
            QCOMPARE(Positions(dlg), (QList<int>{7, 8, 9, 10}));
        } else {
            // The settings file holds one byte per slot, equal to the row: 14, 15, 0 and 33 appear
            // as 0E 0F 00 21, and row 33 is saved like any other row.
            QCOMPARE(written, QByteArray("\x0E\x0F\x00\x21", 4));
        }
    }

    void saveWithoutChooser() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        // No codeplug yet: the command is offered only once there is one;
        // an empty path would be passed on and fail to open.
        QVERIFY(!Item(dlg, "actionSaveCodeplug")->isEnabled());
        // Called directly with an empty path, the save asks no chooser and ends in exactly one
        // warning.
        dlg.SaveCodeplug(std::string());
        QVERIFY(script.choosers.isEmpty());
        QCOMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages[0].icon, QMessageBox::Warning);
        QVERIFY(script.notices.isEmpty());

        const QString path = Path("saved.rdt");
        QVERIFY(WriteFile(path, MakeCodeplug({0x05, 0x0D, 0x58, 0x00})));
        dlg.LoadCodeplug(path.toStdString());
        Selector(dlg, Slot::TopShort)->setCurrentIndex(1);
        // With a codeplug loaded, Save writes straight back to its file without asking for a name.
        QVERIFY(Choose(dlg, "actionSaveCodeplug"));
        QVERIFY(script.choosers.isEmpty());
        QCOMPARE(script.notices, (QStringList{"Codeplug Loaded", "Codeplug Written"}));
        // Top-short set to row 1 puts 01 in the first slot byte; the other three bytes are saved
        // back unchanged.
        QCOMPARE(SlotBytes(ReadFile(path)), QByteArray("\x01\x0D\x58\x00", 4));
    }

    // Counterpart of the Italian-system test: the chooser title follows the system language, not
    // the interface language.
    void applyTitleFollowsTheSystem() {
        // An English system: "Apply" even while the interface is Italian.
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        QVERIFY(Choose(dlg, "actionItalian"));
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QCOMPARE(script.choosers.size(), 1);
        QCOMPARE(script.choosers[0].strTitle, "Apply");
        QCOMPARE(OnTopText(dlg), "On Top");
    }

    void aboutCommand() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        QVERIFY(Choose(dlg, "actionAbout"));
        // nAbout counts About boxes the script recorded instead of showing them.
        QCOMPARE(script.nAbout, 1);
    }

    void realAboutBoxOwnedByTheWindow() {
        ScriptedDialogs script;
        // Recording off: the real About dialog is shown, and the callback closes it with Escape.
        script.bRecordAbout = false;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QSize size = dlg.size();
        QWidget* owner = nullptr;
        WhenModal<CAboutDlg>([&](CAboutDlg* about) {
            owner = about->parentWidget();
            QTest::keyClick(about, Qt::Key_Escape);
        });
        // The window system's maximise request.
        dlg.windowHandle()->setWindowState(Qt::WindowMaximized);
        // QTRY waits because the About box appears only once the request has been handled.
        QTRY_COMPARE(owner, &dlg);
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        // The window neither grows nor reports itself maximised.
        QCOMPARE(dlg.size(), size);
        QVERIFY(!dlg.isMaximized());
    }

    void realChooserCancelled() {
        // The production chooser, titled and filtered, cancelled with Escape.
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        // Loading first gives the chooser a codeplug folder to start in, and the real notice runs
        // its full time.
        dlg.LoadCodeplug(m_codeplug.toStdString()); // the real notice: one second
        QString title;
        QStringList filters;
        QString directory;
        WhenModal<QFileDialog>([&](QFileDialog* chooser) {
            title = chooser->windowTitle();
            filters = chooser->nameFilters();
            directory = chooser->directory().absolutePath();
            // Closing the chooser without a file counts as a cancel, so Choose must still return
            // and leave no modal open.
            chooser->reject();
        });
        QVERIFY(Choose(dlg, "actionApplyButtons"));
        QCOMPARE(title, "Apply");
        QCOMPARE(filters, QStringList{"Codeplug Files (*.rdt)"});
        // The Apply chooser opens in the folder of the loaded codeplug.
        QCOMPARE(directory, QFileInfo(m_codeplug).absolutePath());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void openChooserRefusesMissingFile() {
        // The braces fill the chooser description in FILE_CHOOSER's order: accept mode, default
        // suffix, file name, name filter, title.
        const std::unique_ptr<QFileDialog> chooser = CreateFileChooser(
            nullptr, {QFileDialog::AcceptOpen, {}, {}, "Codeplug Files (*.rdt)", {}});
        // The widget-based dialog is forced here so that its "fileNameEdit" line edit can be found
        // and typed into.
        chooser->setOption(QFileDialog::DontUseNativeDialog);
        chooser->setDirectory(m_dir.path());
        chooser->open();
        QVERIFY(QTest::qWaitForWindowExposed(chooser.get()));
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);

        QString complaint;
        // Clicking OK on the complaint returns to the chooser, which must still be open.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            complaint = box->text();
            box->accept();
        });
        name->setText("missing.rdt");
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(chooser->isVisible());
        QVERIFY(complaint.contains("missing.rdt"));

        // An existing file is accepted and returned as its full path.
        name->setText("radio.rdt");
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(!chooser->isVisible());
        QCOMPARE(chooser->result(), int(QDialog::Accepted));
        QCOMPARE(chooser->selectedFiles(), QStringList{m_codeplug});
    }

    void saveChooserAsksBeforeOverwriting() {
        const std::unique_ptr<QFileDialog> chooser = CreateFileChooser(
            nullptr, {QFileDialog::AcceptSave, "rdt", m_codeplug, "Codeplug Files (*.rdt)", {}});
        chooser->setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(chooser->defaultSuffix(), "rdt");
        // The starting file's folder becomes the chooser's directory, and its name fills the name
        // field.
        QCOMPARE(chooser->directory().absolutePath(), m_dir.path());
        chooser->open();
        QVERIFY(QTest::qWaitForWindowExposed(chooser.get()));
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        QCOMPARE(name->text(), "radio.rdt");

        int asked = 0;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            ++asked;
            // "No" declines the overwrite, and the chooser stays open for another name.
            box->button(QMessageBox::No)->click();
        });
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(asked, 1);
        QVERIFY(chooser->isVisible());

        WhenModal<QMessageBox>([&](QMessageBox* box) {
            ++asked;
            // "Yes" allows the overwrite and accepts the existing file.
            box->button(QMessageBox::Yes)->click();
        });
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(asked, 2);
        QCOMPARE(chooser->result(), int(QDialog::Accepted));
        QCOMPARE(chooser->selectedFiles(), QStringList{m_codeplug});
    }

    void f10OpensTheFileMenuAsAltFDoes_data() {
        // Keys and modifiers go through int columns and are cast back in the test function.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier);
        QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier);
    }

    void f10OpensTheFileMenuAsAltFDoes() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // QTRY waits until focus has reached a selector, the widget the keys are sent to.
        QTRY_VERIFY(dlg.focusWidget() && dlg.focusWidget()->inherits("CSelector"));
        QWidget* const selector = dlg.focusWidget();
        // A snapshot of the choices, to show afterwards that moving through the menus changes none
        // of them.
        const ButtonChoices before = dlg.Document().Choices();
        QMenu* file = PopupWith(dlg, "actionLoadCodeplug");
        QMenu* language = PopupWith(dlg, "actionEnglish");
        QMenuBar* bar = MenuBar(dlg);

        // Alt+F's way, which screen readers follow: the bar holds the
        // keyboard focus while its menus are open, and the menu opens with
        // its first command current.
        QTest::keyClick(selector, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(QApplication::activePopupWidget(), file);
        QVERIFY(bar->hasFocus());
        QCOMPARE(file->activeAction(), Item(dlg, "actionLoadCodeplug"));
        // Right goes to the next menu, Left back; the selector never moves.
        QTest::keyClick(file, Qt::Key_Right);
        QTRY_COMPARE(QApplication::activePopupWidget(), language);
        QVERIFY(bar->hasFocus());
        QTest::keyClick(language, Qt::Key_Left);
        QTRY_COMPARE(QApplication::activePopupWidget(), file);
        // Moving within the File menu triggers nothing.
        for (const Qt::Key move : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
            QTest::keyClick(file, move);
        QVERIFY(dlg.Document().Choices() == before);
        QVERIFY(!dlg.isWindowModified());
        // Escape closes the menu, a second one leaves the bar, and the
        // focus is back where it was.
        QTest::keyClick(file, Qt::Key_Escape);
        QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
        QTest::keyClick(bar, Qt::Key_Escape);
        QTRY_COMPARE(dlg.focusWidget(), selector);
        QVERIFY(dlg.isVisible());
    }

    void menuStates() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QMenu* file = PopupWith(dlg, "actionSaveCodeplugAs");
        QMenu* language = PopupWith(dlg, "actionEnglish");
        // Each item's state is read after its menu has been opened and closed once.
        OpenAndClose(file);
        OpenAndClose(language);
        // Save As is disabled until a codeplug is loaded; Load is always offered.
        QVERIFY(!FindMenuItem(file, "actionSaveCodeplugAs")->isEnabled());
        QVERIFY(FindMenuItem(file, "actionLoadCodeplug")->isEnabled());
        QVERIFY(IsMenuItemChecked(FindMenuItem(language, "actionEnglish")));
        QVERIFY(!IsMenuItemChecked(FindMenuItem(language, "actionItalian")));

        dlg.LoadCodeplug(m_codeplug.toStdString());
        OpenAndClose(file);
        QVERIFY(FindMenuItem(file, "actionSaveCodeplugAs")->isEnabled());

        QVERIFY(Choose(dlg, "actionItalian"));
        // The menus are looked up again after the language switch, and their checks and states are
        // read anew.
        language = PopupWith(dlg, "actionItalian");
        file = PopupWith(dlg, "actionSaveCodeplugAs");
        OpenAndClose(language);
        OpenAndClose(file);
        QVERIFY(!IsMenuItemChecked(FindMenuItem(language, "actionEnglish")));
        QVERIFY(IsMenuItemChecked(FindMenuItem(language, "actionItalian")));
        QVERIFY(FindMenuItem(file, "actionSaveCodeplugAs")->isEnabled());

        // The window menu's item shows the on-top state, a remembered one
        // too, from the moment it is known.
        QVERIFY(!OnTopTicked(dlg));
        // A stored OnTop of 1 must tick the item as soon as the new window is created, before it
        // is shown.
        Store("OnTop", 1);
        CQuorvelDlg onTop;
        onTop.Create();
        QVERIFY(IsMenuItemChecked(FindMenuItem(WindowMenuOf(onTop), "actionOnTop")));
        QVERIFY(OnTopTicked(onTop));
    }

    void menuItemsRunTheirCommands() {
        // Choosing an item runs its command once the menu has closed.
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QMenu* language = PopupWith(dlg, "actionItalian");
        // Opens the Language menu at the dialog's top-left, then clicks its Italian item.
        language->popup(dlg.mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(language));
        QAction* italian = FindMenuItem(language, "actionItalian");
        QTest::mouseClick(language, Qt::LeftButton, {}, language->actionGeometry(italian).center());
        // QTRY because the command runs only after the menu has closed.
        QTRY_COMPARE(MenuTexts(MenuBar(dlg)), ITALIAN_MENU);
        QCOMPARE(TickedLanguage(dlg), 1);
    }

    // Per window-menu item: the About count expected, on-top afterwards, and whether the window is
    // still visible.
    void systemCommands_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<int>("about");
        QTest::addColumn<bool>("onTop");
        QTest::addColumn<bool>("visible");
        QTest::newRow("Info...") << QByteArray("actionAbout") << 1 << false << true;
        QTest::newRow("On Top") << QByteArray("actionOnTop") << 0 << true << true;
        QTest::newRow("Move") << QByteArray("actionMove") << 0 << false << true;
        QTest::newRow("Close") << QByteArray("actionClose") << 0 << false << false;
        // Neither sizing nor maximising is offered.
        QTest::newRow("Size, disabled") << QByteArray("actionSize") << 0 << false << true;
        QTest::newRow("Maximize, disabled") << QByteArray("actionMaximize") << 0 << false << true;
    }

    void systemCommands() {
        QFETCH(QByteArray, item);
        QFETCH(int, about);
        QFETCH(bool, onTop);
        QFETCH(bool, visible);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Taken before the command, to show that no visible case moves or resizes the window.
        const QRect geometry = dlg.geometry();

        QVERIFY(Choose(dlg, item.constData()));
        QCOMPARE(script.nAbout, about);
        QCOMPARE(IsOnTop(dlg), onTop);
        // The item's tick is checked only while the window still exists on screen.
        if (visible)
            QCOMPARE(OnTopTicked(dlg), onTop);
        QCOMPARE(dlg.isVisible(), visible);
        QVERIFY(!dlg.isMaximized());
        if (visible)
            QCOMPARE(dlg.geometry(), geometry);
        // Only the end writes the settings.
        QCOMPARE(StoredKeys().isEmpty(), visible);
    }

    void onTopTwiceFromTheWindowMenu() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QMenu* windowMenu = WindowMenuOf(dlg);
        QAction* onTop = FindMenuItem(windowMenu, "actionOnTop");
        // A point two pixels up and left of the codeplug label, moved down by the menu bar, so
        // that it lands on bare background in dialog coordinates.
        const QPoint background = Child(dlg, "labelCodeplug")->geometry().topLeft() - QPoint(2, 2) +
                                  MenuBar(dlg)->geometry().bottomLeft();

        // The first pass switches on-top on, the second switches it off again.
        for (bool expected : {true, false}) {
            // Right-click on the background opens the window menu.
            QContextMenuEvent event(QContextMenuEvent::Mouse, background,
                                    dlg.mapToGlobal(background));
            QApplication::sendEvent(&dlg, &event);
            QVERIFY(QTest::qWaitForWindowExposed(windowMenu));
            // Before each click the tick shows the opposite of the state the click is expected to
            // bring.
            QCOMPARE(IsMenuItemChecked(onTop), !expected);
            QTest::mouseClick(windowMenu, Qt::LeftButton, {},
                              windowMenu->actionGeometry(onTop).center());
            QTRY_COMPARE(IsOnTop(dlg), expected);
            QCOMPARE(IsMenuItemChecked(onTop), expected);
            QVERIFY(dlg.isVisible());
        }
        // Toggling twice stores nothing.
        QVERIFY(StoredKeys().isEmpty());
    }

    void contextMenuKeyOpensWindowMenu() {
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The Menu key and Shift+F10 both open the window menu; it is hidden after each, so the
        // next key starts with it closed.
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
            QTest::keyClick(dlg.windowHandle(), key, modifiers);
            QTRY_VERIFY(WindowMenuOf(dlg)->isVisible());
            WindowMenuOf(dlg)->hide();
        }
        QVERIFY(dlg.isVisible());
    }

    void maximiseRequestShowsAbout() {
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QSize size = dlg.size();
        // As the window system asks it.
        dlg.windowHandle()->setWindowState(Qt::WindowMaximized);
        // QTRY waits for the request to be handled, which shows one About box.
        QTRY_COMPARE(script.nAbout, 1);
        // The request is over once the window system has put the window
        // back and what that posted has run: no second About box by then.
        QTRY_VERIFY(!(dlg.windowHandle()->windowStates() & Qt::WindowMaximized));
        QVERIFY(HandledPostedEvents());
        // Once the window system has restored the window, no second About box follows.
        QCOMPARE(script.nAbout, 1);
        QVERIFY(!dlg.isMaximized());
        // The size is unchanged, so the request never enlarged the window.
        QCOMPARE(dlg.size(), size);
    }

    void drops_data() {
        QTest::addColumn<int>("control"); // 0: the bare dialog, -1: the menu bar
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("file");
        // The text shown after the drop, a notice or a message; empty means the drag is refused.
        QTest::addColumn<QString>("outcome");
        QTest::newRow("codeplug on name field") << IDC_CODEPLUG_NAME << "centre"
                                                << "radio.rdt"
                                                << "Codeplug Loaded";
        QTest::newRow("name field, top-left corner") << IDC_CODEPLUG_NAME << "top-left"
                                                     << "radio.rdt"
                                                     << "Codeplug Loaded";
        // One pixel past the right edge is already outside the field and refused; the next row
        // checks the bottom edge the same way.
        QTest::newRow("name field, past right edge") << IDC_CODEPLUG_NAME << "past right"
                                                     << "radio.rdt"
                                                     << "";
        QTest::newRow("name field, past bottom edge") << IDC_CODEPLUG_NAME << "past bottom"
                                                      << "radio.rdt"
                                                      << "";
        QTest::newRow("settings on first selector") << IDC_TOP_SHORT << "centre"
                                                    << "buttons.dat"
                                                    << "Settings Loaded";
        // The drag is taken, but a codeplug dropped where settings belong fails with "File not
        // Valid!".
        QTest::newRow("codeplug on first selector") << IDC_TOP_SHORT << "centre"
                                                    << "radio.rdt"
                                                    << "File not Valid!";
        QTest::newRow("settings on name field") << IDC_CODEPLUG_NAME << "centre"
                                                << "buttons.dat"
                                                << "File not Valid!";
        // Only the first selector takes a settings file; the other three refuse the drag.
        QTest::newRow("second selector") << IDC_BOTTOM_SHORT << "centre"
                                         << "buttons.dat"
                                         << "";
        QTest::newRow("third selector") << IDC_TOP_LONG << "centre"
                                        << "buttons.dat"
                                        << "";
        QTest::newRow("fourth selector") << IDC_BOTTOM_LONG << "centre"
                                         << "buttons.dat"
                                         << "";
        QTest::newRow("label") << IDC_LABEL_TOP_SHORT << "centre"
                               << "radio.rdt"
                               << "";
        QTest::newRow("codeplug label") << IDC_LABEL_CODEPLUG << "centre"
                                        << "radio.rdt"
                                        << "";
        QTest::newRow("bare dialog") << 0 << "centre"
                                     << "radio.rdt"
                                     << "";
        QTest::newRow("menu bar") << -1 << "centre"
                                  << "radio.rdt"
                                  << "";
    }

    void drops() {
        QFETCH(int, control);
        QFETCH(QString, where);
        QFETCH(QString, file);
        QFETCH(QString, outcome);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();

        QPoint point;
        // Positive values are control IDs; the data column uses 0 and -1 for the other two
        // targets.
        if (control > 0) {
            const QWidget* widget = Control(dlg, control);
            const QRect rect = widget->rect();
            if (where == "centre")
                point = rect.center();
            else if (where == "top-left")
                point = rect.topLeft();
            else if (where == "past right")
                point = QPoint(rect.right() + 1, rect.center().y());
            else
                point = QPoint(rect.center().x(), rect.bottom() + 1);
            // Every case ends with a point in dialog coordinates, the form SendDrop expects.
            point = InDialog(dlg, widget, point);
        } else if (control == 0) {
            // Between the codeplug row and the first button row.
            const QRect label = Child(dlg, "labelCodeplug")->geometry();
            // Centred under the codeplug label, four pixels below its last row, in the gap before
            // the first button row.
            point = InDialog(dlg, Child(dlg, "labelCodeplug"),
                             QPoint(label.width() / 2, label.height() + 3));
        } else {
            // The bar's geometry is already in dialog coordinates, so its centre can be used as it
            // is.
            point = MenuBar(dlg)->geometry().center();
        }
        // Only the two targets take the drag; everywhere else it is refused.
        QCOMPARE(Drop(dlg, point, {QUrl::fromLocalFile(Path(file))}), !outcome.isEmpty());

        // Notices and message texts are merged, so that each row expects at most one shown text,
        // whichever kind it is.
        QStringList shown = script.notices;
        for (const ScriptedDialogs::Message& message : script.messages)
            shown << message.text;
        QCOMPARE(shown, outcome.isEmpty() ? QStringList() : QStringList{outcome});
        if (outcome == "Codeplug Loaded")
            QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), file);
        else
            QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), QString());
        // Settings give rows 1 to 4, the codeplug gives its own rows, and any other drop leaves
        // every selector on row 0.
        QCOMPARE(Positions(dlg), outcome == "Settings Loaded"   ? (QList<int>{1, 2, 3, 4})
                                 : outcome == "Codeplug Loaded" ? (QList<int>{5, 13, 32, 0})
                                                                : (QList<int>{0, 0, 0, 0}));
    }

    void dropsTakeTheFirstLocalFile() {
        const QString second = Path("second.rdt");
        const QString third = Path("third.rdt");
        QVERIFY(WriteFile(second, MakeCodeplug({0x01, 0x01, 0x01, 0x01})));
        QVERIFY(WriteFile(third, MakeCodeplug({0x02, 0x02, 0x02, 0x02})));
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        const QWidget* name = Child(dlg, "codeplugName");
        const QPoint point = InDialog(dlg, name, name->rect().center());

        // Three local files at once: only the first is opened, and one notice follows.
        QVERIFY(Drop(dlg, point,
                     {QUrl::fromLocalFile(m_codeplug), QUrl::fromLocalFile(second),
                      QUrl::fromLocalFile(third)}));
        QCOMPARE(script.notices, QStringList{"Codeplug Loaded"});
        QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), "radio.rdt");

        // An address is no file: the drag is refused, or the next file taken.
        QVERIFY(!Drop(dlg, point, {QUrl("https://example.org/second.rdt")}));
        // The non-local URL is skipped and the local one after it is opened.
        QVERIFY(
            Drop(dlg, point, {QUrl("https://example.org/radio.rdt"), QUrl::fromLocalFile(second)}));
        QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), "second.rdt");
        // Two successful loads so far: radio.rdt, then second.rdt.
        QCOMPARE(script.notices.size(), 2);
    }

    // The drop returns before anything is asked or shown, so the drag's
    // source is not held by a question; the question comes right after.
    void dropReturnsBeforeAsking() {
        const QString second = Path("second.rdt");
        QVERIFY(WriteFile(second, MakeCodeplug({0x01, 0x01, 0x01, 0x01})));
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        dlg.LoadCodeplug(m_codeplug.toStdString());
        // The choices changed after loading, so the next load first asks about unsaved changes;
        // the queued answer discards them.
        SetPositions(dlg, {14, 15, 0, 33});
        script.notices.clear();
        script.unsavedAnswers << Prompts::UnsavedAnswer::discard;
        const QWidget* name = Child(dlg, "codeplugName");

        // Only the drag events are delivered here. The posted open has not run yet, so there has
        // been no question and no load.
        QVERIFY(SendDrop(dlg, InDialog(dlg, name, name->rect().center()),
                         {QUrl::fromLocalFile(second)}));
        QVERIFY(script.questions.isEmpty());
        QVERIFY(script.notices.isEmpty());
        QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), "radio.rdt");

        // Delivering the posted call asks the one question and loads the file.
        QCoreApplication::sendPostedEvents(&dlg, QEvent::MetaCall);
        QCOMPARE(script.questions.size(), 1);
        QCOMPARE(script.notices, QStringList{"Codeplug Loaded"});
        QCOMPARE(Text(dlg, IDC_CODEPLUG_NAME), "second.rdt");
        // second.rdt's slot bytes give rows 1, 1, 1 and 1.
        QCOMPARE(Positions(dlg), (QList<int>{1, 1, 1, 1}));
    }

    void sizeLimitRefusesTheSaveUntouched() {
#ifdef Q_OS_WIN
        // Windows has no RLIMIT_FSIZE to make a write fail, so the case is skipped there.
        QSKIP("needs a POSIX file-size limit (setrlimit) to fail a write");
#else
        const QString path = Path("limited.rdt");
        const QByteArray original = MakeCodeplug({0x05, 0x0D, 0x58, 0x00});
        QVERIFY(WriteFile(path, original));
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        dlg.LoadCodeplug(path.toStdString());
        Selector(dlg, Slot::TopShort)->setCurrentIndex(1);
        script.notices.clear();

        // A file-size limit below a codeplug refuses the save before its
        // first byte, with the limit named.
        rlimit saved{};
        // The current limits are read first so they can be put back exactly.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        // Only the soft limit changes, to 4096 bytes, less than a codeplug.
        limited.rlim_cur = 4096;
        // POSIX sends SIGXFSZ on writing past the limit, which would end the process by default.
        // Ignored, the write fails with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        QVERIFY(Choose(dlg, "actionSaveCodeplug"));
        // The old limit and handler are restored right after the save, so later writes in this and
        // other tests work normally.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages[0].icon, QMessageBox::Warning);
        QCOMPARE(script.messages[0].title, QCoreApplication::applicationName());
        // The one warning names the file, the "ulimit -f" setting and the 4096-byte limit.
        QVERIFY2(script.messages[0].text.contains(QFileInfo(path).fileName()) &&
                     script.messages[0].text.contains("ulimit -f") &&
                     script.messages[0].text.contains("4096"),
                 qPrintable(script.messages[0].text));
        QVERIFY(script.notices.isEmpty());
        // The refused save leaves the file's bytes exactly as they were.
        QCOMPARE(ReadFile(path), original);
        // Among the folder's ".rdt" entries only one name contains "limited", so the refused save
        // leaves no second file behind.
        QCOMPARE(QDir(m_dir.path()).entryList({"*.rdt*"}, QDir::Files).filter("limited").size(), 1);

        // The editor goes on: the same save now succeeds.
        QVERIFY(dlg.isVisible());
        // With the limit lifted, the same Save succeeds and writes the changed first byte.
        QVERIFY(Choose(dlg, "actionSaveCodeplug"));
        QCOMPARE(script.notices, QStringList{"Codeplug Written"});
        QCOMPARE(SlotBytes(ReadFile(path)), QByteArray("\x01\x0D\x58\x00", 4));
#endif
    }

    void restorePosition_data() {
        QTest::addColumn<QVariant>("x");
        QTest::addColumn<QVariant>("y");
        QTest::addColumn<bool>("placed");
        // The full screen size, not the work area. The edge rows place a coordinate at the
        // screen's last pixel and at one past it.
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QTest::newRow("first start") << QVariant() << QVariant() << false;
        QTest::newRow("inside") << QVariant(120) << QVariant(90) << true;
        // Zero and negative coordinates count as not placed, and the window is centred.
        QTest::newRow("X 0") << QVariant(0) << QVariant(10) << false;
        QTest::newRow("Y 0") << QVariant(10) << QVariant(0) << false;
        QTest::newRow("negative X") << QVariant(-40) << QVariant(10) << false;
        QTest::newRow("negative Y") << QVariant(10) << QVariant(-1) << false;
        // One pixel inside the screen counts as placed; the window is then pulled back until it
        // fits.
        QTest::newRow("width - 1") << QVariant(screen.width() - 1) << QVariant(10) << true;
        QTest::newRow("at the width") << QVariant(screen.width()) << QVariant(10) << false;
        QTest::newRow("height - 1") << QVariant(10) << QVariant(screen.height() - 1) << true;
        QTest::newRow("at the height") << QVariant(10) << QVariant(screen.height()) << false;
        QTest::newRow("both corners off")
            << QVariant(screen.width() - 5) << QVariant(screen.height() - 5) << true;
        // Only both keys together place the window; X alone means centred.
        QTest::newRow("X alone") << QVariant(120) << QVariant() << false;
        // A value beyond the range of int also leaves the window centred.
        QTest::newRow("32-bit wrap") << QVariant(qlonglong(0xFFFFFF00)) << QVariant(10) << false;
    }

    void restorePosition() {
        QFETCH(QVariant, x);
        QFETCH(QVariant, y);
        QFETCH(bool, placed);
        if (x.isValid())
            Store("X", x);
        if (y.isValid())
            Store("Y", y);
        CQuorvelDlg dlg;
        dlg.Create();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize frame = dlg.frameGeometry().size();
        // A remembered place is pulled back until the whole window is on the
        // screen, and that place is what is remembered next.
        const QPoint expected = placed
                                    ? QPoint(qMin(x.toInt(), screen.right() + 1 - frame.width()),
                                             qMin(y.toInt(), screen.bottom() + 1 - frame.height()))
                                    : CentredPosition(dlg);
        QCOMPARE(dlg.pos(), expected);
        // Whatever was stored, the whole frame ends up inside the work area.
        QVERIFY(screen.contains(dlg.frameGeometry()));
        // Rejecting takes the cancel path, which writes the position actually used.
        dlg.reject();
        QCOMPARE(QPoint(Stored("X").toInt(), Stored("Y").toInt()), expected);
    }

    void restoreLanguageAndOnTop_data() {
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QVariant>("onTop");
        QTest::addColumn<int>("expectedLanguage");
        QTest::addColumn<bool>("expectedOnTop");
        QTest::newRow("none") << QVariant() << QVariant() << 0 << false;
        QTest::newRow("Italian, on top") << QVariant(1) << QVariant(1) << 1 << true;
        // Out-of-range values are normalised: language 2 becomes English, and any non-zero OnTop
        // means on top.
        QTest::newRow("Language 2, OnTop 7") << QVariant(2) << QVariant(7) << 0 << true;
        QTest::newRow("Language -1, OnTop 0") << QVariant(-1) << QVariant(0) << 0 << false;
    }

    void restoreLanguageAndOnTop() {
        QFETCH(QVariant, language);
        QFETCH(QVariant, onTop);
        QFETCH(int, expectedLanguage);
        QFETCH(bool, expectedOnTop);
        if (language.isValid())
            Store("Language", language);
        if (onTop.isValid())
            Store("OnTop", onTop);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        QCOMPARE(TickedLanguage(dlg), expectedLanguage);
        QCOMPARE(OnTopTicked(dlg), expectedOnTop);
        QCOMPARE(Labels(dlg), expectedLanguage ? ITALIAN_LABELS : ENGLISH_LABELS);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Once shown, the native window carries the on-top hint as well.
        QCOMPARE(IsOnTop(dlg), expectedOnTop);

        // Written back normalised, and only by the cancel path.
        QVERIFY(Choose(dlg, "actionExit"));
        QCOMPARE(Stored("Language").toString(), QString::number(expectedLanguage));
        QCOMPARE(Stored("OnTop").toString(), QString::number(expectedOnTop ? 1 : 0));
    }

    void onlyTheCancelPathWrites() {
        {
            ScriptedDialogs script;
            CQuorvelDlg dlg;
            dlg.Create();
            dlg.show();
            QVERIFY(Choose(dlg, "actionItalian"));
            QVERIFY(Choose(dlg, "actionOnTop"));
            dlg.move(150, 120);
            // Return does not end the window, and leaving the scope destroys it without the cancel
            // path, so nothing is stored.
            QTest::keyClick(&dlg, Qt::Key_Return);
        }
        QVERIFY(StoredKeys().isEmpty());

        // Closing and starting again brings back place, language and on-top.
        {
            CQuorvelDlg dlg;
            dlg.Create();
            dlg.show();
            QVERIFY(Choose(dlg, "actionItalian"));
            QVERIFY(Choose(dlg, "actionOnTop"));
            dlg.move(150, 120);
            // close() goes through the cancel path and writes all four keys.
            dlg.close();
        }
        QCOMPARE(StoredKeys(), (QStringList{"Language", "OnTop", "X", "Y"}));
        CQuorvelDlg again;
        again.Create();
        // The new window opens at the stored place and restores the language and the on-top state.
        QCOMPARE(again.pos(), QPoint(150, 120));
        QCOMPARE(TickedLanguage(again), 1);
        QVERIFY(OnTopTicked(again));
        QVERIFY(IsOnTop(again));
    }
};

// Creates the application object and runs every private slot of TestMainWindow, each data row
// separately.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
