// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers, dark themes and drags from elsewhere meet: the
// selectors named by their labels, text colours that go with our own
// background, and drags taken in wherever they enter.
#include "colours.h"
#include "prompts.h"
#include "quorveldlg.h"
#include "scripteddialogs.h"
#include "texts.h"
#include "uitestsupport.h"

#include <QAccessible>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QtTest>

using namespace uitest;

namespace {

QString AccessibleName(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The widgets that label `widget` for assistive technology.
QList<QObject*> LabelledBy(QWidget* widget) {
    QList<QObject*> labels;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    for (const auto& [other, relation] : iface->relations(QAccessible::Label))
        labels << other->object();
    return labels;
}

QPalette DarkPalette() {
    // White text on dark grey, as dark themes have it.
    QPalette palette(QColor(53, 53, 53));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    return palette;
}

} // namespace

class TestAccess : public WindowTest {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(UseOwnSettingsFolder(m_settingsDir)); }
    void init() { QSettings().clear(); }

    void selectorsNamedByTheirLabels_data() {
        QTest::addColumn<bool>("italian");
        QTest::newRow("English") << false;
        QTest::newRow("Italian") << true;
    }

    void selectorsNamedByTheirLabels() {
        QFETCH(bool, italian);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        // Switched at run time, so the names follow a language change.
        if (italian)
            QVERIFY(Choose(dlg, "actionItalian"));
        const Language language = italian ? Language::Italian : Language::English;
        for (const SlotFacts& facts : SLOT_FACTS) {
            QComboBox* selector = Selector(dlg, facts.slot);
            auto* label = Child<QLabel>(dlg, facts.labelName);
            QCOMPARE(label->text(), SlotLabel(facts.slot, language));
            QCOMPARE(AccessibleName(selector), label->text().trimmed());
            QCOMPARE(label->buddy(), selector);
            QCOMPARE(LabelledBy(selector), QList<QObject*>{label});
        }
        // Read as a button's name, not as its current value.
        QCOMPARE(AccessibleName(Selector(dlg, Slot::TopShort)),
                 italian ? "Pulsante Alto (pressione breve)" : "Top Button (short press)");

        QWidget* name = Child(dlg, "codeplugName");
        QCOMPARE(AccessibleName(name), "Codeplug");
        QCOMPARE(LabelledBy(name), QList<QObject*>{Child(dlg, "labelCodeplug")});
    }

    // The interface language is the locale of the window and its controls,
    // and the default locale, which Qt's accessibility bridge answers for
    // the application (AT-SPI's GetLocale).
    void languageToldWithTheLocale() {
        CQuorvelDlg dlg;
        dlg.Create();
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QVERIFY(Choose(dlg, "actionItalian"));
        QTRY_COMPARE(QLocale().name(), QStringLiteral("it_IT"));
        for (const char* name : {"labelTopShort", "topShort", "codeplugName"})
            QCOMPARE(Child(dlg, name)->locale().name(), QStringLiteral("it_IT"));
        QCOMPARE(MenuBar(dlg)->locale().name(), QStringLiteral("it_IT"));
        QVERIFY(Choose(dlg, "actionEnglish"));
        QTRY_COMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(Child(dlg, "labelTopShort")->locale().name(), QStringLiteral("en_US"));
    }

    void textsReadableUnderADarkPalette() {
        const QPalette system = QApplication::palette();
        QApplication::setPalette(DarkPalette());
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        QApplication::setPalette(system);

        // Our own light blue, with the text colours that go with it.
        for (const char* name : {"client", "labelCodeplug", "codeplugName", "labelTopShort",
                                 "labelBottomShort", "labelTopLong", "labelBottomLong"}) {
            const QPalette palette = Child(dlg, name)->palette();
            QCOMPARE(palette.color(QPalette::Window), LIGHT_BLUE);
            for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                QVERIFY2(ContrastRatio(palette.color(role), LIGHT_BLUE) >= 4.5, name);
        }
        // The selectors keep the system's colours, dark background and light
        // text together.
        for (Slot slot : SLOT_ORDER) {
            const QPalette palette = Selector(dlg, slot)->palette();
            QCOMPARE(palette.color(QPalette::Button), DarkPalette().color(QPalette::Button));
            QVERIFY(ContrastRatio(palette.color(QPalette::ButtonText),
                                  palette.color(QPalette::Button)) >= 4.5);
            QVERIFY(ContrastRatio(palette.color(QPalette::Text), palette.color(QPalette::Base)) >=
                    4.5);
        }
    }

    void dragEnterTakenAnywhere_data() {
        QTest::addColumn<QByteArray>("enterOver");
        QTest::newRow("label") << QByteArray("labelTopShort");
        QTest::newRow("menu bar") << QByteArray("menuBar");
        QTest::newRow("second selector") << QByteArray("bottomShort");
        QTest::newRow("name field") << QByteArray("codeplugName");
    }

    void dragEnterTakenAnywhere() {
        QFETCH(QByteArray, enterOver);
        ScriptedDialogs script;
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(Path("radio.rdt"))});
        const auto offered = Qt::CopyAction | Qt::MoveAction;

        // Qt hands a drag to the first widget under the pointer, or its
        // parents, that takes drops: the window, wherever it enters.
        QWidget* over = Child(dlg, enterOver.constData());
        const QPoint at = over->mapTo(&dlg, over->rect().center());
        QWidget* receiver = dlg.childAt(at);
        while (receiver && !receiver->acceptDrops())
            receiver = receiver->parentWidget();
        QCOMPARE(receiver, &dlg);
        QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);

        // Each move decides: over a target, taken with that target's
        // rectangle; elsewhere refused.
        for (const char* name : {"codeplugName", "topShort", "labelCodeplug", "topLong"}) {
            QWidget* control = Child(dlg, name);
            QDragMoveEvent move(control->mapTo(&dlg, control->rect().center()), offered, &mime,
                                Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &move);
            const bool target =
                control->objectName() == "codeplugName" || control->objectName() == "topShort";
            QCOMPARE(move.isAccepted(), target);
            if (target)
                QCOMPARE(move.answerRect(),
                         QRect(control->mapTo(&dlg, QPoint(0, 0)), control->size()));
        }
        QVERIFY(script.notices.isEmpty());
    }
};

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
