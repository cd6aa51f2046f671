// SPDX-License-Identifier: GPL-3.0-or-later
// File names as bytes: how a name is shown (bytes that are not UTF-8,
// control characters, a name too long for its field), the bytes a dropped
// URL and a chosen name stand for, and the name field as the user sees it.
#include "buttonpanel.h"
#include "filenames.h"
#include "prompts.h"
#include "uitestsupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <string>

// Qt Test runs each private slot as one test; a slot with a `_data` twin runs once for each row
// that twin adds, and QFETCH reads that row's columns by name.
class TestFileNames : public QObject {
    Q_OBJECT

private slots:
    void displayPath_data();
    void displayPath();
    void visibleControls_data();
    void visibleControls();
    void elidedKeepsStartAndExtension_data();
    void elidedKeepsStartAndExtension();
    void droppedUrlGivesBytes_data();
    void droppedUrlGivesBytes();
    void chosenNameFindsTheFileItShows();
    void nameFieldFollowsItsWidth();
    void openChooserTakesTheNameItLists();
    void chooserNamesWhatQtCannotList();
    void saveChooserAsksForEveryExistingTarget_data();
    void saveChooserAsksForEveryExistingTarget();
};

// Each byte that cannot be read as UTF-8 shows as its own U+FFFD, so two bad bytes give two. A
// name that really holds U+FFFD (stored as EF BF BD) shows exactly like the Latin-1 one, which is
// why ChosenPath later has to tell the two apart.
void TestFileNames::displayPath_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("/a/radio.rdt") << QString("/a/radio.rdt");
    QTest::newRow("utf-8") << QByteArray("r\xc3\xa0"
                                         "dio.rdt")
                           << QString::fromUtf8("ràdio.rdt");
    QTest::newRow("latin-1 byte") << QByteArray("radio\xe9.rdt")
                                  << QString::fromUtf16(u"radio\uFFFD.rdt");
    QTest::newRow("two bad bytes")
        << QByteArray("a\xff\xfe") << QString::fromUtf16(u"a\uFFFD\uFFFD");
    QTest::newRow("real U+FFFD") << QByteArray("radio\xef\xbf\xbd.rdt")
                                 << QString::fromUtf16(u"radio\uFFFD.rdt");
}

void TestFileNames::displayPath() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // QByteArray::toStdString keeps the bytes as they are, so DisplayPath sees the raw name and
    // not a decoded one.
    QCOMPARE(DisplayPath(bytes.toStdString()), shown);
}

void TestFileNames::visibleControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QString("radio.rdt") << QString("radio.rdt");
    QTest::newRow("newline") << QString("a\nb.rdt") << QString("a\\nb.rdt");
    QTest::newRow("tab and CR") << QString("a\t\r.rdt") << QString("a\\t\\r.rdt");
    QTest::newRow("escape, DEL") << QString("\x1b\x7f") << QString("\\x1b\\x7f");
    QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b") << QString("a\\u2028b");
    // A space at an end would pass unseen.
    QTest::newRow("leading space") << QString(" lead.rdt") << QString("\" lead.rdt\"");
    QTest::newRow("trailing space") << QString("trail.rdt ") << QString("\"trail.rdt \"");
    QTest::newRow("no-break space")
        << QString::fromUtf16(u"a.rdt\u00a0") << QString::fromUtf16(u"\"a.rdt\u00a0\"");
    QTest::newRow("inner space") << QString("my radio.rdt") << QString("my radio.rdt");
    QTest::newRow("trailing newline") << QString("a.rdt\n") << QString("a.rdt\\n");
}

void TestFileNames::visibleControls() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(VisibleControls(name), shown);
}

// The width is counted in 'x' advances, so every row has a fixed budget. The expected end is the
// extension while it fits. When the extension is longer than the budget, or there is none, only
// the last characters remain: "it" for the twelve-character case, "9" for the name without a dot.
void TestFileNames::elidedKeepsStartAndExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("widthInChars");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("end");
    QTest::newRow("fits") << QString("radio.rdt") << 20 << true << QString(".rdt");
    QTest::newRow("long") << QString("club-2026-spring-radio-number-0042-final.rdt") << 20 << false
                          << QString(".rdt");
    QTest::newRow("long extension")
        << QString("a-very-long-name.backup-copy-of-it") << 12 << false << QString("it");
    QTest::newRow("no extension") << QString("abcdefghijklmnopqrstuvwxyz0123456789") << 12 << false
                                  << QString("9");
}

void TestFileNames::elidedKeepsStartAndExtension() {
    QFETCH(QString, name);
    QFETCH(int, widthInChars);
    QFETCH(bool, whole);
    QFETCH(QString, end);
    // A fixed family and size keep the widths apart from the desktop's font. The same metrics both
    // measure the budget and go into ElidedFileName, so the checks stay consistent with each
    // other.
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 9));
    const int width = widthInChars * metrics.horizontalAdvance(QLatin1Char('x'));
    const QString elided = ElidedFileName(name, metrics, width);
    // The elided text must fit inside the same pixel width it was cut for.
    QVERIFY2(metrics.horizontalAdvance(elided) <= width, qPrintable(elided));
    QVERIFY2(elided.endsWith(end), qPrintable(elided));
    if (whole) {
        QCOMPARE(elided, name);
    } else {
        // U+2026 is the single-character ellipsis that marks the cut.
        QVERIFY2(elided.contains(QChar(0x2026)), qPrintable(elided));
        // Cut in the middle: the start is kept too.
        QVERIFY2(elided.startsWith(name.left(3)), qPrintable(elided));
    }
}

// LocalFileOfUrl decodes percent escapes into raw bytes. `%2525` decodes once, to `%25`, so a name
// that contains a percent sign survives. `%00` gives no file, because a path cannot hold NUL, and
// a non-file scheme gives no file either.
void TestFileNames::droppedUrlGivesBytes_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("path"); // empty: no file
    QTest::newRow("plain") << QByteArray("file:///tmp/radio.rdt") << QByteArray("/tmp/radio.rdt");
    QTest::newRow("latin-1 byte") << QByteArray("file:///tmp/radio%E9.rdt")
                                  << QByteArray("/tmp/radio\xe9.rdt");
    QTest::newRow("utf-8") << QByteArray("file:///tmp/r%C3%A0dio.rdt")
                           << QByteArray("/tmp/r\xc3\xa0"
                                         "dio.rdt");
    QTest::newRow("real U+FFFD") << QByteArray("file:///tmp/radio%EF%BF%BD.rdt")
                                 << QByteArray("/tmp/radio\xef\xbf\xbd.rdt");
    QTest::newRow("newline, percent")
        << QByteArray("file:///tmp/a%0Ab%2525.rdt") << QByteArray("/tmp/a\nb%25.rdt");
    QTest::newRow("NUL") << QByteArray("file:///tmp/a%00b.rdt") << QByteArray();
    QTest::newRow("not a file") << QByteArray("https://example.org/a.rdt") << QByteArray();
}

void TestFileNames::droppedUrlGivesBytes() {
#ifdef Q_OS_WIN
    QSKIP("POSIX names: a Windows drop gives a name with its drive, as the drop tests show");
#endif
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, path);
    // QUrl::fromEncoded takes the percent escapes exactly as written, so the bytes they stand for
    // reach LocalFileOfUrl unchanged.
    const std::optional<std::string> file = LocalFileOfUrl(QUrl::fromEncoded(url));
    if (path.isEmpty())
        QVERIFY(!file);
    else
        QCOMPARE(QByteArray::fromStdString(file.value_or("(none)")), path);
}

// ChosenPath turns a name the user saw or typed back into the bytes on disk, choosing among the
// files that exist in the folder.
void TestFileNames::chosenNameFindsTheFileItShows() {
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16: no name holds a byte that is not text");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    // Each file gets one byte so that it exists. The std::string path passes its bytes to the file
    // system unchanged, which is how a name that is not UTF-8 gets made.
    const auto touch = [&](const std::string& name) { std::ofstream(folder + "/" + name) << "x"; };
    touch("radio\xe9.rdt");
    touch("plain.rdt");
    const QString shown = dir.path() + QString::fromUtf16(u"/radio\uFFFD.rdt");

    // Shown with U+FFFD, alone: the Latin-1 file.
    QCOMPARE(ChosenPath(shown).value_or("(none)"), folder + "/radio\xe9.rdt");
    // Typed with \xHH.
    QCOMPARE(ChosenPath(dir.path() + "/radio\\xe9.rdt").value_or("(none)"),
             folder + "/radio\xe9.rdt");
    // A UTF-8 name is itself; a new name is meant as typed.
    QCOMPARE(ChosenPath(dir.path() + "/plain.rdt").value_or("(none)"), folder + "/plain.rdt");
    // No file has this name, so U+FFFD is taken as the character itself and written as its UTF-8
    // bytes.
    QCOMPARE(ChosenPath(dir.path() + QString::fromUtf16(u"/new\uFFFD.rdt")).value_or("(none)"),
             folder + "/new\xef\xbf\xbd.rdt");

    // With a real U+FFFD file beside it, the shown name stands for two files
    // and opens neither; the escape still names the Latin-1 one.
    touch("radio\xef\xbf\xbd.rdt");
    // Both the Latin-1 file and the real U+FFFD file now show as the same text, so the shown name
    // is ambiguous and yields no path.
    QVERIFY(!ChosenPath(shown));
    QCOMPARE(ChosenPath(dir.path() + "/radio\\xe9.rdt").value_or("(none)"),
             folder + "/radio\xe9.rdt");
    // A name that exists as typed is that file, escapes and all.
    touch("a\\x41.rdt");
    // An escape is decoded only when no file has the typed name itself; here one does, so the
    // backslash stays in the name.
    QCOMPARE(ChosenPath(dir.path() + "/a\\x41.rdt").value_or("(none)"), folder + "/a\\x41.rdt");
    // QDir cannot remove a name it cannot spell.
    std::filesystem::remove_all(folder);
}

// The codeplugName label shows the VisibleControls form, elided to its width. Its tooltip and
// accessible description carry the whole escaped name.
void TestFileNames::nameFieldFollowsItsWidth() {
    ButtonPanel panel(nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* field = panel.findChild<QLabel*>(QStringLiteral("codeplugName"));
    QVERIFY(field);
    // The name is long enough to need elision and holds a newline, so the same text tests both the
    // cut and the escape.
    const QString name =
        QStringLiteral("club-2026-spring-radio-number-0042-with-a-long-tail\n.rdt");
    panel.SetCodeplugName(name);
    const QString whole = VisibleControls(name);
    QCOMPARE(field->toolTip(), whole);
    QCOMPARE(field->accessibleDescription(), whole);
    QVERIFY2(field->text().contains(QChar(0x2026)) && field->text().endsWith(".rdt"),
             qPrintable(field->text()));
    // The newline must appear only in its escaped form, never raw.
    QVERIFY(!field->text().contains(QLatin1Char('\n')));
    QVERIFY(field->fontMetrics().horizontalAdvance(field->text()) <= field->contentsRect().width());

    // Wider, it shows more; wide enough, all of it.
    const QString narrow = field->text();
    // The label's text is expected to be worked out again on resize. At four times the width, more
    // characters fit.
    field->resize(field->width() * 4, field->height());
    QVERIFY2(field->text().size() > narrow.size(), qPrintable(field->text()));
    // Forty pixels beyond the whole text's advance leave room for the label's margins, after which
    // nothing is cut.
    field->resize(field->fontMetrics().horizontalAdvance(whole) + 40, field->height());
    QCOMPARE(field->text(), whole);
}

// The Qt dialog is forced instead of the native one, so its name field can be found by object name
// and typed into.
void TestFileNames::openChooserTakesTheNameItLists() {
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16: no name holds a byte that is not text");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    std::ofstream(folder + "/radio\xe9.rdt") << "x";
    // The lambda gives nullopt when the dialog is never exposed, the field is missing, or the name
    // is refused. Return accepts a name only when the dialog closes with Accepted.
    const auto choose = [&](const QString& typed) -> std::optional<QString> {
        const std::unique_ptr<QFileDialog> chooser = CreateFileChooser(
            nullptr, {QFileDialog::AcceptOpen, {}, {}, "Codeplug Files (*.rdt)", {}});
        chooser->setOption(QFileDialog::DontUseNativeDialog);
        chooser->setDirectory(dir.path());
        chooser->open();
        if (!QTest::qWaitForWindowExposed(chooser.get()))
            return std::nullopt;
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        if (!name)
            return std::nullopt;
        name->setText(typed);
        QTest::keyClick(name, Qt::Key_Return);
        // If the dialog refuses a name it stays open, so the result is read only when the dialog
        // is hidden.
        const bool accepted = !chooser->isVisible() && chooser->result() == QDialog::Accepted;
        chooser->close();
        // value(0) gives an empty string if nothing was selected, and ChosenPath below then fails
        // to match.
        return accepted ? std::optional(chooser->selectedFiles().value(0)) : std::nullopt;
    };
    // As Qt lists it, and with the escape: taken, and found by its bytes.
    for (const QString& typed :
         {QString::fromUtf16(u"radio\uFFFD.rdt"), QStringLiteral("radio\\xe9.rdt")}) {
        const std::optional<QString> chosen = choose(typed);
        QVERIFY2(chosen, qPrintable(typed));
        // Both the form Qt lists, with U+FFFD, and the \xHH escape must lead back to the Latin-1
        // bytes.
        QCOMPARE(ChosenPath(*chosen).value_or("(none)"), folder + "/radio\xe9.rdt");
    }
    std::filesystem::remove_all(folder);
}

// The unlistedNames label gives the escaped names of entries Qt cannot spell: folders always, and
// files only when they pass the *.rdt filter. The name field's accessible description must repeat
// that label's text.
void TestFileNames::chooserNamesWhatQtCannotList() {
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16: no name holds a byte that is not text");
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    std::ofstream(folder + "/other\xe9.rdt") << "x";
    std::ofstream(folder + "/notes\xff.txt") << "x";
    std::ofstream(folder + "/plain.rdt") << "x";
    std::filesystem::create_directory(folder + "/dir\xfe");
    const auto shown = [&](const QString& where) {
        const std::unique_ptr<QFileDialog> chooser = CreateFileChooser(
            nullptr, {QFileDialog::AcceptOpen, {}, {}, "Codeplug Files (*.rdt)", {}});
        chooser->setOption(QFileDialog::DontUseNativeDialog);
        chooser->setDirectory(where);
        chooser->show();
        auto* label = chooser->findChild<QLabel*>("unlistedNames");
        auto* field = chooser->findChild<QLineEdit*>("fileNameEdit");
        // A missing widget or a mismatch between the two texts returns a sentence that fails both
        // checks below, instead of crashing.
        if (!label || !field || field->accessibleDescription() != label->text())
            return QStringLiteral("(no label, or the name field does not say it)");
        return label->isVisible() ? label->text() : QString();
    };
    // The names as they are typed: files the filter takes, and folders.
    const QString text = shown(dir.path());
    // The folder comes first with a trailing slash, followed by the file, separated by a comma.
    // notes\xff.txt is left out because the filter rejects it.
    QVERIFY2(text.contains("dir\\xfe/, other\\xe9.rdt") && !text.contains("notes"),
             qPrintable(text));
    // A folder without such names shows nothing more.
    std::filesystem::remove(folder + "/other\xe9.rdt");
    // The folder is empty, so a plain remove is enough.
    std::filesystem::remove(folder + "/dir\xfe");
    // Once only UTF-8 names and filtered-out files remain, the label is hidden and the lambda
    // returns an empty string.
    QCOMPARE(shown(dir.path()), QString());
    std::filesystem::remove_all(folder);
}

// In each row, the typed name leads to the bytes that would be written and says whether the
// overwrite question appears. Without an extension the default suffix "rdt" is added, so
// "other\xe9" still hits the Latin-1 file. A new escaped name is not decoded and is saved exactly
// as typed.
void TestFileNames::saveChooserAsksForEveryExistingTarget_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("target"); // the bytes the save would write
    QTest::addColumn<bool>("asked");
    const QByteArray latin1("other\xe9.rdt");
    QTest::newRow("escaped byte") << QStringLiteral("other\\xe9.rdt") << latin1 << true;
    QTest::newRow("as Qt shows it") << QString::fromUtf16(u"other\uFFFD.rdt") << latin1 << true;
    QTest::newRow("suffix added") << QStringLiteral("other\\xe9") << latin1 << true;
    QTest::newRow("dangling link") << QStringLiteral("gone.rdt") << QByteArray("gone.rdt") << true;
    QTest::newRow("utf-8, as Qt asks")
        << QStringLiteral("plain.rdt") << QByteArray("plain.rdt") << true;
    QTest::newRow("new, escaped") << QStringLiteral("new\\xe9.rdt") << QByteArray("new\\xe9.rdt")
                                  << false;
}

void TestFileNames::saveChooserAsksForEveryExistingTarget() {
#ifdef Q_OS_WIN
    QSKIP("Windows names are UTF-16: no name holds a byte that is not text");
#endif
    QFETCH(QString, typed);
    QFETCH(QByteArray, target);
    QFETCH(bool, asked);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    std::ofstream(folder + "/other\xe9.rdt") << "x";
    std::ofstream(folder + "/plain.rdt") << "x";
    // The link points nowhere, so the target is missing, yet saving would replace the link itself;
    // that counts as existing.
    std::filesystem::create_symlink(folder + "/nowhere", folder + "/gone.rdt");

    const std::unique_ptr<QFileDialog> chooser = CreateFileChooser(
        nullptr, {QFileDialog::AcceptSave, "rdt", {}, "Codeplug Files (*.rdt)", {}});
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setDirectory(dir.path());
    chooser->open();
    QVERIFY(QTest::qWaitForWindowExposed(chooser.get()));
    auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);

    // No keeps the chooser open; Yes takes the name.
    QStringList questions;
    // The No pass must leave the chooser open, and the Yes pass must close it. The box handler is
    // set up before each key press that raises the question.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        uitest::WhenModal<QMessageBox>([&](QMessageBox* box) {
            questions.append(box->text());
            box->button(answer)->click();
        });
        name->setText(typed);
        QTest::keyClick(name, Qt::Key_Return);
        // A name that is not asked about is accepted on the first Return, so there is no second
        // pass to type into.
        if (!asked)
            break;
        QCOMPARE(chooser->isVisible(), answer == QMessageBox::No);
    }
    // Exactly one question per pass when the target exists: two. None otherwise.
    QCOMPARE(questions.size(), asked ? 2 : 0);
    for (const QString& question : questions)
        QVERIFY2(question.contains("already exists"), qPrintable(question));
    // QTRY_VERIFY keeps polling, in case the chooser is not hidden at once.
    QTRY_VERIFY(!chooser->isVisible());
    QCOMPARE(chooser->result(), int(QDialog::Accepted));
    // The selected QString goes back through ChosenPath to bytes, which must equal the row's
    // target inside the folder.
    QCOMPARE(ChosenPath(chooser->selectedFiles().value(0)).value_or("(none)"),
             folder + "/" + target.toStdString());
    std::filesystem::remove_all(folder);
}

// QTEST_MAIN creates the application object and runs each test slot in order.
QTEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
