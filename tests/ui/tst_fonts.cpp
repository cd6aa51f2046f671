// SPDX-License-Identifier: GPL-3.0-or-later
// The user's font: at 14 and 18 points, in English and Italian, the window,
// its controls, the selectors' open lists, the notice and the About box take
// it, are laid out in its dialog units and show every text whole; a font
// changed while the window is open lays it out again.
#include "aboutdlg.h"
#include "codeplug.h"
#include "notice.h"
#include "prompts.h"
#include "quorveldlg.h"
#include "selector.h"
#include "texts.h"
#include "uitestsupport.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QtTest>

using namespace uitest;

namespace {

const char* const FAMILY = "DejaVu Sans";

QFont UserFont(int points) {
    return QFont(QString::fromLatin1(FAMILY), points);
}

// The client area as the template's measures give it, in pixels.
QSize ClientSize(const CQuorvelDlg& dlg) {
    return Child(dlg, "client")->contentsRect().size();
}

// Why `widget`'s text does not fit it; empty when it does.
QString NotWhole(const QWidget* widget, const QString& text) {
    const QFontMetrics fm(widget->font());
    const QRect room = widget->contentsRect();
    if (fm.horizontalAdvance(text) > room.width() || fm.height() > room.height()) {
        return QStringLiteral("%1: \"%2\" needs %3 x %4, has %5 x %6")
            .arg(widget->objectName(), text)
            .arg(fm.horizontalAdvance(text))
            .arg(fm.height())
            .arg(room.width())
            .arg(room.height());
    }
    return {};
}

} // namespace

class TestFonts : public WindowTest {
    Q_OBJECT

public:
    // Qt's offscreen screen is 800 x 600 pixels, where the window at 14
    // points would already be made smaller to fit; these tests get a screen
    // of 1920 x 1200.
    static void initMain() {
        WindowTest::initMain();
        if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
            return;
            // Named relative to the working folder: the platform's arguments
            // are separated by colons, so a Windows path ("C:/...") cannot be
            // one, and there the system's temporary folder is on another drive.
#ifdef Q_OS_WIN
        static QTemporaryDir folder(QDir::current().filePath(QStringLiteral("screen-XXXXXX")));
#else
        static QTemporaryDir folder;
#endif
        const QString config =
            QDir::current().relativeFilePath(folder.filePath(QStringLiteral("screen.json")));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 1920,
                           "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") <
                0)
            return;
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }

private slots:
    void initTestCase() {
        QVERIFY(UseOwnSettingsFolder(m_settingsDir));
        m_systemFont = QApplication::font();
        QVERIFY2(QFontInfo(UserFont(14)).family() == QLatin1String(FAMILY),
                 "DejaVu Sans is not installed (Debian package fonts-dejavu-core)");
    }
    void cleanup() {
        QApplication::setFont(m_systemFont);
    }

    // Without a font of the user's, the template's own 10 points.
    void templateFontWhereNoneIsSet() {
        QVERIFY(IsQtFallbackFont(QApplication::font()));
        CQuorvelDlg dlg;
        dlg.Create();
        QCOMPARE(QFontInfo(Child(dlg, "labelTopShort")->font()).pointSize(), 10);
        CTempDlg notice(QStringLiteral("Codeplug Loaded"));
        QCOMPARE(QFontInfo(notice.font()).pointSize(), 10);
        QVERIFY(notice.font().bold());
        CAboutDlg about;
        QCOMPARE(QFontInfo(about.font()).pointSize(), 10);
    }

    void everyTextWhole_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("language");
        for (int points : {8, 14, 18}) {
            for (int language : {0, 1}) {
                QTest::addRow("%d pt, %s", points, language ? "Italian" : "English")
                    << points << language;
            }
        }
    }
    void everyTextWhole() {
        QFETCH(int, points);
        QFETCH(int, language);
        // The window as the template's font lays it out, to compare with.
        QSize templateClient;
        int templateLine = 0;
        {
            CQuorvelDlg dlg;
            dlg.Create();
            templateClient = ClientSize(dlg);
            templateLine = QFontMetrics(Child(dlg, "labelTopShort")->font()).height();
        }

        QApplication::setFont(UserFont(points));
        CQuorvelDlg dlg;
        dlg.Create();
        QVERIFY(Choose(dlg, language ? "actionItalian" : "actionEnglish"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // The user's font, in the window's own dialog units.
        const QWidget* label = Child(dlg, "labelTopShort");
        QCOMPARE(QFontInfo(label->font()).pointSize(), points);
        const DialogUnits du(label->font());
        QCOMPARE(ClientSize(dlg), du.size(299, 102));
        // Proportionally larger (or smaller): the window follows the line.
        const double lineRatio = double(du.baseY()) / templateLine;
        const QSize client = ClientSize(dlg);
        QVERIFY2(qAbs(double(client.height()) / templateClient.height() / lineRatio - 1) < 0.05,
                 qPrintable(QStringLiteral("height %1 -> %2 for a line ratio of %3")
                                .arg(templateClient.height())
                                .arg(client.height())
                                .arg(lineRatio)));
        QVERIFY2(qAbs(double(client.width()) / templateClient.width() / lineRatio - 1) < 0.15,
                 qPrintable(QStringLiteral("width %1 -> %2 for a line ratio of %3")
                                .arg(templateClient.width())
                                .arg(client.width())
                                .arg(lineRatio)));

        QStringList faults;
        for (const char* name : {"labelCodeplug", "labelTopShort", "labelBottomShort",
                                 "labelTopLong", "labelBottomLong"}) {
            const auto* text = Child<QLabel>(dlg, name);
            faults << NotWhole(text, text->text());
        }
        faults << NotWhole(Child(dlg, "codeplugName"), QStringLiteral("radio-club-42.rdt"));
        for (Slot slot : SLOT_ORDER) {
            auto* selector = static_cast<CSelector*>(Selector(dlg, slot));
            QCOMPARE(QFontInfo(selector->font()).pointSize(), points);
            // The size a selector needs shows its longest entry whole.
            if (selector->sizeHint().width() > selector->width() ||
                selector->sizeHint().height() > selector->height()) {
                faults << QStringLiteral("%1 needs %2 x %3, has %4 x %5")
                              .arg(selector->objectName())
                              .arg(selector->sizeHint().width())
                              .arg(selector->sizeHint().height())
                              .arg(selector->width())
                              .arg(selector->height());
            }
        }
        // The open list: in the same font, as wide as its longest entry.
        auto* selector = static_cast<CSelector*>(Selector(dlg, Slot::TopShort));
        selector->showPopup();
        QAbstractItemView* list = selector->view();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(QFontInfo(list->font()).pointSize(), points);
        if (list->sizeHintForColumn(0) > list->viewport()->width())
            faults << QStringLiteral("the open list needs %1, has %2")
                          .arg(list->sizeHintForColumn(0))
                          .arg(list->viewport()->width());
        // Rows as tall as the font's lines, so the list shows its entries
        // whole.
        if (list->visualRect(list->model()->index(0, 0)).height() <
            QFontMetrics(list->font()).height())
            faults << QStringLiteral("the open list's rows are lower than a line");
        selector->hidePopup();

        faults.removeAll(QString());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void noticeAndAboutWhole_data() {
        QTest::addColumn<int>("points");
        QTest::newRow("14 pt") << 14;
        QTest::newRow("18 pt") << 18;
    }
    void noticeAndAboutWhole() {
        QFETCH(int, points);
        // Where the icon sits in the box in the template's font: its middle's
        // distance from the box's middle, as a share of the box's width.
        const auto iconOffset = [](const CAboutDlg& about) {
            const QWidget* icon = about.findChild<QLabel*>(QStringLiteral("icon"));
            return qAbs(icon->geometry().center().x() - about.rect().center().x()) /
                   double(about.width());
        };
        double templateOffset = 0;
        {
            CAboutDlg about;
            templateOffset = iconOffset(about);
        }
        QApplication::setFont(UserFont(points));
        QStringList faults;
        for (Notice notice :
             {Notice::CodeplugLoaded, Notice::CodeplugWritten, Notice::CodeplugModified,
              Notice::SettingsLoaded, Notice::SettingsWritten}) {
            for (Language language : {Language::English, Language::Italian}) {
                const QString text = QString::fromUtf8(NoticeText(notice, language));
                CTempDlg dlg(text);
                QCOMPARE(QFontInfo(dlg.font()).pointSize(), points);
                QVERIFY(dlg.font().bold());
                const DialogUnits du(dlg.font());
                QCOMPARE(dlg.size(), du.size(CTempDlg::TEMPLATE_W, CTempDlg::TEMPLATE_H) +
                                         QSize(2 * CLIENT_EDGE, 2 * CLIENT_EDGE));
                faults << NotWhole(dlg.findChild<QLabel*>(QStringLiteral("noticeText")), text);
            }
        }

        CAboutDlg about;
        QCOMPARE(QFontInfo(about.font()).pointSize(), points);
        const DialogUnits du(about.font());
        QCOMPARE(about.size(), du.size(CAboutDlg::TEMPLATE_W, CAboutDlg::TEMPLATE_H) +
                                   QSize(2 * CLIENT_EDGE, 2 * CLIENT_EDGE));
        for (const char* name : {"title", "webLink"}) {
            const auto* text = about.findChild<QLabel*>(QString::fromLatin1(name));
            faults << NotWhole(text, text->text());
        }
        // The icon grows with the box and stays in its middle.
        if (iconOffset(about) > templateOffset + 0.01)
            faults << QStringLiteral("the icon is off the middle: %1 of the width, %2 at the "
                                     "template's font")
                          .arg(iconOffset(about))
                          .arg(templateOffset);
        const auto* ok = about.findChild<QPushButton*>(QStringLiteral("okButton"));
        const QFontMetrics fm(ok->font());
        if (fm.horizontalAdvance(ok->text()) >= ok->width() || fm.height() >= ok->height())
            faults << QStringLiteral("the OK button is too small for its text");
        faults.removeAll(QString());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A font the desktop changes while the window is open: the window is
    // laid out again, as a new window would be.
    void fontChangedWhileOpen() {
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QSize before = dlg.size();

        QApplication::setFont(UserFont(18));
        CQuorvelDlg fresh;
        fresh.Create();
        const auto geometries = [](const CQuorvelDlg& window) {
            QList<QRect> rects;
            for (int nID : {IDC_LABEL_CODEPLUG, IDC_CODEPLUG_NAME, IDC_LABEL_TOP_SHORT,
                            IDC_TOP_SHORT, IDC_LABEL_BOTTOM_LONG, IDC_BOTTOM_LONG})
                rects << Control(window, nID)->geometry();
            return rects;
        };
        QCOMPARE(geometries(dlg), geometries(fresh));
        QCOMPARE(QFontInfo(Child(dlg, "labelTopShort")->font()).pointSize(), 18);
        QTRY_COMPARE(dlg.size(), fresh.size());
        QVERIFY(dlg.width() > before.width() && dlg.height() > before.height());
    }

    // A font that would make the window wider or taller than its screen is
    // shown smaller, the window fits, and its description says why.
    void tooLargeFontShrunkToFit_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("language");
        QTest::newRow("36 pt, English") << 36 << 0;
        QTest::newRow("48 pt, Italian") << 48 << 1;
    }
    void tooLargeFontShrunkToFit() {
        QFETCH(int, points);
        QFETCH(int, language);
        Store(QStringLiteral("Language"), language);
        QApplication::setFont(UserFont(points));
        CQuorvelDlg dlg;
        dlg.Create();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QRect screen = dlg.screen()->availableGeometry();
        QVERIFY2(screen.contains(dlg.frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2+%3+%4 on %5x%6")
                                .arg(dlg.frameGeometry().width())
                                .arg(dlg.frameGeometry().height())
                                .arg(dlg.frameGeometry().x())
                                .arg(dlg.frameGeometry().y())
                                .arg(screen.width())
                                .arg(screen.height())));
        const QFont shown = Child(dlg, "labelTopShort")->font();
        QVERIFY2(shown.pointSizeF() < points && shown.pointSizeF() > points / 2,
                 qPrintable(QString::number(shown.pointSizeF())));
        QCOMPARE(dlg.accessibleDescription(),
                 LanguageText(TextId::fontShrunkToFit, Language(language))
                     .arg(LanguageLocale(Language(language)).toString(shown.pointSizeF()))
                     .arg(points));
        // Still every text whole.
        for (const char* name : {"labelCodeplug", "labelTopShort", "labelBottomLong"}) {
            const auto* label = Child<QLabel>(dlg, name);
            const QString fault = NotWhole(label, label->text());
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // A font that fits says nothing.
        QApplication::setFont(UserFont(14));
        QTRY_COMPARE(dlg.accessibleDescription(), QString());
        Store(QStringLiteral("Language"), 0);
    }

    // Qt's chooser keeps a size of its own whatever the font; at 20 points
    // it and its columns are sized from the font, within the screen.
    void chooserSizedFromTheFont() {
        QApplication::setFont(UserFont(20));
        CQuorvelDlg dlg;
        dlg.Create();
        const std::unique_ptr<QFileDialog> chooser = CreateFileChooser(
            &dlg, {QFileDialog::AcceptOpen, {}, {}, QStringLiteral("Codeplug Files (*.rdt)"), {}});
        chooser->show();
        QVERIFY(QTest::qWaitForWindowExposed(chooser.get()));
        const QFontMetrics fm(chooser->font());
        const QRect screen = dlg.screen()->availableGeometry();
        QCOMPARE(chooser->width(), qMin(100 * fm.averageCharWidth(), screen.width() * 9 / 10));
        QCOMPARE(chooser->height(), qMin(30 * fm.height(), screen.height() * 9 / 10));
        const auto* view = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view);
        QVERIFY(view->header()->sectionSize(0) >= 40 * fm.averageCharWidth());
        for (int column = 1; column < view->header()->count(); ++column)
            QVERIFY2(view->header()->sectionSize(column) >= 8 * fm.averageCharWidth(),
                     qPrintable(QString::number(column)));
        chooser->reject();
    }

private:
    QFont m_systemFont;
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
