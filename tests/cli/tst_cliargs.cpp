// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's parsing of subcommands, options and function names.
#include "cliargs.h"
#include "clirun.h"
#include "codeplug.h"
#include "filetexts.h"

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
// Old macros of windows.h, which would rewrite the names below.
#undef near
#undef far
#endif

// Qt Test runs each private slot in turn; each slot ending in _data builds a table with addColumn
// and newRow, and its partner slot of the same base name runs once per row, reading that row's
// cells with QFETCH.
class TestCliArgs : public QObject {
    Q_OBJECT

private slots:
    void functionNames_data();
    void functionNames();
    void nearestNames();
    void validCommands();
    void usageErrors_data();
    void usageErrors();
    void jsonStrings_data();
    void jsonStrings();
    void displayNames_data();
    void displayNames();
};

// A row's expected value is the index ParseFunction returns, with -1 for text it rejects. Names
// match without regard to case, in English or Italian, but otherwise exactly: "Monitor " and
// "Zone" fail. A hex code is not its own index: 0x58 gives 32 while 0X5 gives 5, and 0x20 and 0xff
// give -1.
void TestCliArgs::functionNames_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::newRow("English") << "Tx Power High/Low" << 4;
    QTest::newRow("English, other case") << "tX pOWER hIGH/lOW" << 4;
    QTest::newRow("Italian") << "potenza alta/bassa" << 4;
    QTest::newRow("same in both") << "MONITOR" << 5;
    QTest::newRow("Don't Change") << "-- don't change! --" << ROW_DONT_CHANGE;
    QTest::newRow("Non Cambiare") << "-- Non Cambiare! --" << ROW_DONT_CHANGE;
    // Codes take "0x" or "0X" and one or two hex digits, so "0x005", "0x", "0xg1" and plain
    // decimal "5" are all rejected below.
    QTest::newRow("code") << "0x58" << 32;
    QTest::newRow("code, upper X, one digit") << "0X5" << 5;
    QTest::newRow("code in a gap") << "0x20" << -1;
    QTest::newRow("code 0xFF is not a function") << "0xff" << -1;
    QTest::newRow("code too long") << "0x005" << -1;
    QTest::newRow("code without digits") << "0x" << -1;
    QTest::newRow("code not hex") << "0xg1" << -1;
    QTest::newRow("decimal") << "5" << -1;
    QTest::newRow("trailing space") << "Monitor " << -1;
    QTest::newRow("prefix only") << "Zone" << -1;
    QTest::newRow("empty") << "" << -1;
}

// The QString is converted to UTF-8 bytes, so the Italian and mixed-case rows reach ParseFunction
// as the command line would pass them.
void TestCliArgs::functionNames() {
    QFETCH(QString, text);
    QFETCH(int, row);
    QCOMPARE(ParseFunction(text.toStdString()), row);
}

// Without a count, NearestNames gives three suggestions, closest first; a misspelling one letter
// away, or two swapped letters, must rank its intended name first.
void TestCliArgs::nearestNames() {
    const std::vector<std::string> near = NearestNames("emergncy off");
    QCOMPARE(near.size(), std::size_t{3});
    QCOMPARE(near[0], std::string("Emergency Off"));
    QCOMPARE(NearestNames("zone toggel").front(), std::string("Zone Toggle"));
    // A name shared by both languages is offered once.
    const std::vector<std::string> monitor = NearestNames("Monitr", 5);
    // std::count on the result shows that a name spelled the same in English and Italian is not
    // listed twice, even when five suggestions are asked for.
    QCOMPARE(std::count(monitor.begin(), monitor.end(), std::string("Monitor")), 1);
}

void TestCliArgs::validCommands() {
    // Options may come before, between or after operands. "--lang=it" sets the language in its
    // joined form, and the lone "--" ends option parsing, so "--b.rdt" is taken as a file name.
    CliParse p = ParseArguments({"show", "--lang=it", "a.rdt", "--json", "--", "--b.rdt"});
    QVERIFY(p.ok);
    QCOMPARE(int(p.command.action), int(CliAction::show));
    QCOMPARE(p.command.language, Language::Italian);
    QVERIFY(p.command.json);
    QCOMPARE(p.command.codeplugs, (std::vector<std::string>{"a.rdt", "--b.rdt"}));

    // For apply the first operand is the settings file and every later one a codeplug, in the
    // order given.
    p = ParseArguments({"apply", "s.dat", "a.rdt", "b.rdt"});
    QVERIFY(p.ok);
    QCOMPARE(p.command.settingsPath, std::string("s.dat"));
    QCOMPARE(p.command.codeplugs, (std::vector<std::string>{"a.rdt", "b.rdt"}));

    // A slot's function may follow as a separate word or after "=", given either as a code ("0x01"
    // gives row 1) or as a name; slots that are not named stay ROW_DONT_CHANGE.
    p = ParseArguments({"set", "a.rdt", "--bottom-long", "0x01", "--top-short=zone +"});
    QVERIFY(p.ok);
    // Rows are kept in the slots' on-screen order.
    QCOMPARE(p.command.rows, (std::array<int, 4>{30, ROW_DONT_CHANGE, ROW_DONT_CHANGE, 1}));

    // For export the order is reversed: the codeplug comes first and the settings file second.
    p = ParseArguments({"export", "a.rdt", "s.dat"});
    QVERIFY(p.ok);
    QCOMPARE(p.command.codeplugs, (std::vector<std::string>{"a.rdt"}));
    QCOMPARE(p.command.settingsPath, std::string("s.dat"));

    // With a file list, zero codeplug operands is accepted; "-" is kept as text in filesFrom, and
    // --null only sets nullSeparated.
    p = ParseArguments({"apply", "s.dat", "--files-from", "-", "--null"});
    QVERIFY(p.ok);
    QCOMPARE(p.command.settingsPath, std::string("s.dat"));
    QVERIFY(p.command.codeplugs.empty());
    QCOMPARE(p.command.filesFrom, std::string("-"));
    QVERIFY(p.command.nullSeparated);

    // apply and set: patch a file without the codeplug prefix.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"apply", "--force", "s.dat", "a.rdt"},
          std::vector<std::string>{"set", "a.rdt", "--force", "--top-short", "0x01"}}) {
        // --force is accepted both before the operands and among the slot options.
        p = ParseArguments(args);
        QVERIFY(p.ok);
        QVERIFY(p.command.force);
    }
    // After "--", operands that start with one or two dashes still fill export's two places, in
    // order.
    p = ParseArguments({"export", "--force", "--", "-a.rdt", "--s.dat"});
    QVERIFY(p.ok);
    QVERIFY(p.command.force);
    QCOMPARE(p.command.codeplugs, (std::vector<std::string>{"-a.rdt"}));
    QCOMPARE(p.command.settingsPath, std::string("--s.dat"));

    // Help has three spellings, but each is recognised only as the first word: "apply --help"
    // below is an unknown option.
    for (const char* help : {"--help", "-h", "help"})
        QCOMPARE(int(ParseArguments({help}).command.action), int(CliAction::help));
    QCOMPARE(int(ParseArguments({"--version"}).command.action), int(CliAction::version));
}

// Every row must fail to parse; message need only be a substring of the error, so rows check the
// key words and not the full wording, except for the unknown-name row, which fixes the suggestion
// format.
void TestCliArgs::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{} << "missing command";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "unknown command";
    QTest::newRow("unknown option") << QStringList{"show", "--jsn", "a.rdt"} << "unknown option";
    // Single-dash short forms are not accepted in general, yet "-0" further down is known, since
    // its error names --files-from.
    QTest::newRow("single dash option") << QStringList{"show", "-j", "a.rdt"} << "unknown option";
    QTest::newRow("json elsewhere") << QStringList{"functions", "--json"} << "unknown option";
    QTest::newRow("bad language") << QStringList{"functions", "--lang", "fr"} << "en or it";
    QTest::newRow("language missing") << QStringList{"functions", "--lang"} << "needs a value";
    QTest::newRow("language twice")
        << QStringList{"functions", "--lang=en", "--lang=it"} << "twice";
    QTest::newRow("functions with file") << QStringList{"functions", "a.rdt"} << "no file";
    QTest::newRow("show without file") << QStringList{"show", "--json"} << "at least one";
    // apply with only the settings file has no codeplug, which is an error unless a list is given
    // with --files-from.
    QTest::newRow("apply without codeplug") << QStringList{"apply", "s.dat"} << "at least one";
    QTest::newRow("set without slot") << QStringList{"set", "a.rdt"} << "--top-short";
    QTest::newRow("set without file")
        << QStringList{"set", "--top-short", "Monitor"} << "needs a codeplug";
    QTest::newRow("set slot twice")
        << QStringList{"set", "a.rdt", "--top-long", "Monitor", "--top-long=0x01"} << "twice";
    QTest::newRow("set unknown name")
        << QStringList{"set", "a.rdt", "--top-long", "Monitr"}
        << "unknown function \"Monitr\" for --top-long; nearest: \"Monitor\"";
    QTest::newRow("set value missing")
        << QStringList{"set", "a.rdt", "--top-long"} << "needs a function";
    // Slot options belong to set alone; show reports them as unknown rather than as a missing
    // value.
    QTest::newRow("slot option elsewhere")
        << QStringList{"show", "--top-long", "x", "a.rdt"} << "unknown option";
    QTest::newRow("export one operand") << QStringList{"export", "a.rdt"} << "export needs";
    QTest::newRow("export three operands")
        << QStringList{"export", "a", "b", "c"} << "export needs";
    QTest::newRow("help after a command") << QStringList{"apply", "--help"} << "unknown option";
    // "-h" among the operands is refused, and the message points to "--" as the way to pass such a
    // name.
    QTest::newRow("-h as a file") << QStringList{"apply", "s.dat", "-h"} << "after \"--\"";
    QTest::newRow("null without a list")
        << QStringList{"show", "-0", "a.rdt"} << "needs --files-from";
    QTest::newRow("list for export")
        << QStringList{"export", "--files-from", "l", "a", "b"} << "unknown option";
    QTest::newRow("list twice") << QStringList{"show", "--files-from=a", "--files-from=b"}
                                << "twice";
    QTest::newRow("force elsewhere") << QStringList{"show", "--force", "a"} << "unknown option";
    // A set whose every slot is "don't change" is refused, since it would rewrite nothing.
    QTest::newRow("set writes nothing")
        << QStringList{"set", "a.rdt", "--top-long", "-- Don't Change! --"} << "nothing to write";
}

// The QStringList is converted to the vector of std::string that ParseArguments takes; QVERIFY2
// prints the actual error when the substring is missing.
void TestCliArgs::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    std::vector<std::string> argv;
    for (const QString& a : args)
        argv.push_back(a.toStdString());
    const CliParse p = ParseArguments(argv);
    QVERIFY(!p.ok);
    QVERIFY2(QString::fromStdString(p.error).contains(message), p.error.c_str());
}

// Paths reach the JSON output as they are; whatever their bytes, the
// document must stay valid and keep every valid character.
void TestCliArgs::jsonStrings_data() {
    // Each row pairs raw path bytes with the text a JSON parser must read back; bytes that are not
    // valid UTF-8 become U+FFFD, one per bad byte, as the cut, overlong and surrogate rows show
    // with two, two and three replacements.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << QByteArray("a.rdt") << "a.rdt";
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << "a\"b\\c";
    QTest::newRow("control characters") << QByteArray("t\tn\n\x01", 5) << "t\tn\n\x01";
    QTest::newRow("UTF-8 kept") << QByteArray("r\xC3\xA0"
                                              "dio\xE2\x82\xAC\xF0\x9F\x93\xBB")
                                << QString::fromUtf8("r\xC3\xA0"
                                                     "dio\xE2\x82\xAC\xF0\x9F\x93\xBB");
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9.rdt")
                                  << QString::fromUtf8("caf\xEF\xBF\xBD.rdt");
    QTest::newRow("cut sequence") << QByteArray("x\xE2\x82")
                                  << QString::fromUtf8("x\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("overlong slash")
        << QByteArray("\xC0\xAF") << QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80")
                               << QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// JsonString returns a quoted JSON literal, so it is wrapped in brackets to make a one-element
// array for QJsonDocument to parse; on failure the raw JSON is printed.
void TestCliArgs::jsonStrings() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, decoded);
    const std::string json = JsonString(raw.toStdString());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + json.c_str() + "]", &error);
    QVERIFY2(error.error == QJsonParseError::NoError, json.c_str());
    QCOMPARE(doc.array().at(0).toString(), decoded);
}

namespace {

#ifndef Q_OS_WIN
// What bash makes of `quoted` as one word: the bytes printf gets.
QByteArray ShellWord(const std::string& quoted) {
    // mkstemp replaces the XXXXXX with a unique suffix in place and opens the file, so the script
    // path cannot clash with another run.
    char script[] = "/tmp/quorvel-quote-XXXXXX";
    const int fd = ::mkstemp(script);
    // A marker string stands in for the output, so the comparison with the raw bytes fails and
    // shows why.
    if (fd < 0)
        return "<no script>";
    // printf with '%s' prints its arguments joined with nothing between them, so a name that bash
    // splits into several words loses its spaces and no longer matches.
    const std::string text = "printf '%s' " + quoted + "\n";
    // A short write is treated as a failure as much as an error return.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    QByteArray out = written ? QByteArray() : QByteArray("<not written>");
    // Running the script by path, and not through the popen command itself, means only the
    // script's own line is parsed for quoting. Output is read in 256-byte chunks until EOF.
    if (FILE* bash = ::popen(("bash " + std::string(script)).c_str(), "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, bash)) > 0)
            out.append(buffer, qsizetype(n));
        // A nonzero exit status replaces the output, so a syntax error in the quoted word cannot
        // pass even if part of it was printed.
        if (::pclose(bash) != 0)
            out = "<bash failed>";
    }
    ::unlink(script);
    // The script file is removed on every path that reached mkstemp successfully, before
    // returning.
    return out;
}
#endif

#ifdef Q_OS_WIN
// Names as cmd completes them and Explorer's "Copy as path" gives them, in
// double quotes when they hold a space or a sign a Windows shell reads, and
// what no Windows name can hold, on one line.
void WindowsNames() {
    // These rows go into the table displayNames_data has just set up; the second cell is the text
    // DisplayName must produce for a Windows user.
    QTest::newRow("plain") << QByteArray("radio-1.rdt") << "radio-1.rdt";
    QTest::newRow("a path") << QByteArray("W:\\radio\\a_b.rdt") << "W:\\radio\\a_b.rdt";
    QTest::newRow("Cyrillic and Chinese")
        << QByteArray("W:\\\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE\\\xE7\x94\xB5.rdt")
        << QString::fromUtf8("W:\\\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE\\\xE7\x94\xB5.rdt");
    QTest::newRow("a space among them")
        << QByteArray("W:\\\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE \xE7\x94\xB5\\a.rdt")
        << QString::fromUtf8(
               "\"W:\\\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE \xE7\x94\xB5\\a.rdt\"");
    QTest::newRow("leading space") << QByteArray(" lead.rdt") << "\" lead.rdt\"";
    QTest::newRow("trailing space") << QByteArray("trail.rdt ") << "\"trail.rdt \"";
    QTest::newRow("single quote") << QByteArray("it's.rdt") << "\"it's.rdt\"";
    // Each sign cmd quotes a completed name for, and PowerShell's own.
    for (const char* sign : {"&", "(", ")", "[", "]", "{", "}", "^", "=", ";",
                             "!", "+", ",", "`", "~", "%", "$", "@", "#", "'"}) {
        // Each sign is placed between two letters, and the whole name is expected back in double
        // quotes.
        const QByteArray name = QByteArray("a") + sign + "b.rdt";
        QTest::addRow("sign %s", sign) << name << "\"" + QString::fromLatin1(name) + "\"";
    }
    // A folder named with its closing backslash: doubled before the
    // closing quote, or a program would read an escaped quote.
    QTest::newRow("closing backslash") << QByteArray("W:\\my radios\\") << "\"W:\\my radios\\\\\"";
    // No Windows name holds a '"'; a name given on the command line may.
    QTest::newRow("double quote") << QByteArray("a\"b.rdt") << "\"a\\\"b.rdt\"";
    // A backslash just before a quote is doubled and the quote escaped, so a\"b reads back as a\"b
    // and not as a closing quote.
    QTest::newRow("backslash and double quote") << QByteArray("a\\\"b.rdt") << "\"a\\\\\\\"b.rdt\"";
    // An empty name is shown as a pair of quotes, so it still takes a place on the line.
    QTest::newRow("empty") << QByteArray() << "\"\"";
    // Nor controls, nor bytes that are not UTF-8: shown as the editor shows
    // them, so that one message is one line in its true order.
    QTest::newRow("newline") << QByteArray("bad\nname.rdt") << "\"bad\\nname.rdt\"";
    // Controls use C-style escapes, a tab as \t and others as \x with two hex digits.
    QTest::newRow("tab, control") << QByteArray("t\t\x01.rdt") << "\"t\\t\\x01.rdt\"";
    // A byte that is not UTF-8 is shown by its own value in lowercase hex.
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9.rdt") << "\"caf\\xe9.rdt\"";
    QTest::newRow("right-to-left override")
        << QByteArray("x\xE2\x80\xAEtxt.rdt") << "\"x\\u202etxt.rdt\"";
    QTest::newRow("C1 control") << QByteArray("a\xC2\x85z") << "\"a\\u0085z\"";
}

// How a program's C runtime reads `shown` after a command
// (CommandLineToArgvW), as when a user pastes it into cmd.
QByteArray ArgumentRead(const QString& shown) {
    int argc = 0;
    // CommandLineToArgvW parses the first word by program-name rules, so a fixed program name goes
    // first and the name under check is read as the first argument proper.
    const std::wstring line = (QStringLiteral("program.exe ") + shown).toStdWString();
    wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
    // Anything but exactly one argument means the quoting split or merged the name, and a marker
    // is returned instead.
    const QByteArray read =
        argc == 2 ? QString::fromWCharArray(argv[1]).toUtf8() : QByteArray("<not one>");
    ::LocalFree(argv);
    return read;
}
#endif

} // namespace

// Names in messages are quoted as GNU ls's shell-escape style does, so a
// script splits a line where it should and bash gives back the very bytes.
void TestCliArgs::displayNames_data() {
    // raw is the name's bytes and shown the exact text DisplayName must give for it.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("shown");
#ifdef Q_OS_WIN
    WindowsNames();
#else
    // A name with nothing the shell reads specially is shown bare.
    QTest::newRow("plain") << QByteArray("radio-1.rdt") << "radio-1.rdt";
    QTest::newRow("UTF-8") << QByteArray("R\xC3\xA0"
                                         "dio-\xE2\x82\xAC.rdt")
                           << QString::fromUtf8("R\xC3\xA0"
                                                "dio-\xE2\x82\xAC.rdt");
    QTest::newRow("signs no shell expands")
        << QByteArray("a#b~c{d}e%f+g,h:i@j]k-l_.rdt") << "a#b~c{d}e%f+g,h:i@j]k-l_.rdt";
    // Any space, leading or inner, puts the whole name in single quotes.
    QTest::newRow("leading space") << QByteArray(" lead.rdt") << "' lead.rdt'";
    QTest::newRow("trailing space") << QByteArray("trail.rdt ") << "'trail.rdt '";
    QTest::newRow("inner space") << QByteArray("my radio.rdt") << "'my radio.rdt'";
    // Control bytes go in a $'...' segment with C escapes, joined directly to the single-quoted
    // segments around them so that bash reads one word.
    QTest::newRow("tab") << QByteArray("a\tb.rdt") << "'a'$'\\t''b.rdt'";
    // A name that starts with an escaped byte begins with an empty '' segment, and one that ends
    // with one has no trailing segment.
    QTest::newRow("newline first") << QByteArray("\nb.rdt") << "''$'\\n''b.rdt'";
    QTest::newRow("newline last") << QByteArray("b.rdt\n") << "'b.rdt'$'\\n'";
    // A run of control bytes shares one $'...' segment; ESC is written in octal as \033.
    QTest::newRow("control run") << QByteArray("a\r\n\x1b[0m") << "'a'$'\\r\\n\\033''[0m'";
    // The length is given because the literal holds a NUL, which would end a plain C string.
    QTest::newRow("NUL") << QByteArray("r.rdt\0x", 7) << "'r.rdt'$'\\000''x'";
    QTest::newRow("DEL") << QByteArray("a\x7F") << "'a'$'\\177'";
    // A name with a single quote but no sign that acts inside double quotes is put in double
    // quotes.
    QTest::newRow("single quote") << QByteArray("it's mine.rdt") << "\"it's mine.rdt\"";
    QTest::newRow("single quote, leading hash") << QByteArray("#it's") << "\"#it's\"";
    // Here the name is kept in single quotes and each single quote is written as '\''.
    QTest::newRow("single quote and dollar") << QByteArray("it's$") << "'it'\\''s$'";
    QTest::newRow("single quote, inner tilde") << QByteArray("it's~") << "'it'\\''s~'";
    QTest::newRow("both quotes") << QByteArray("it's \"x\"") << "'it'\\''s \"x\"'";
    QTest::newRow("double quote") << QByteArray("a\"b") << "'a\"b'";
    // A single quote and a newline together combine both forms: '\'' for the quote, then a $'\n'
    // segment.
    QTest::newRow("single quote, newline") << QByteArray("x'\ny") << "'x'\\'''$'\\n''y'";
    // Inside single quotes, $, backticks, backslash, ! and glob signs are all literal, so one pair
    // of quotes covers them.
    QTest::newRow("expansions") << QByteArray("$HOME`id`\\!*?[a]") << "'$HOME`id`\\!*?[a]'";
    QTest::newRow("redirections") << QByteArray("a<b>c|d&e;f(g)=^") << "'a<b>c|d&e;f(g)=^'";
    // #, ~ and { are left bare inside a name (see the earlier row) but quoted when they start it
    // or stand alone.
    QTest::newRow("hash first") << QByteArray("#1.rdt") << "'#1.rdt'";
    QTest::newRow("tilde first") << QByteArray("~x") << "'~x'";
    QTest::newRow("brace alone") << QByteArray("{") << "'{'";
    // A byte that is not valid UTF-8 is escaped in octal by its own value, and so is each byte of
    // an incomplete sequence.
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9.rdt") << "'caf'$'\\351''.rdt'";
    QTest::newRow("cut sequence") << QByteArray("x\xE2\x82") << "'x'$'\\342\\202'";
    QTest::newRow("C1 control") << QByteArray("a\xC2\x85z") << "'a'$'\\302\\205''z'";
    // Line and paragraph separators are escaped like controls, each byte in octal, so one message
    // stays on one line.
    QTest::newRow("line separator") << QByteArray("a\xE2\x80\xA8z") << "'a'$'\\342\\200\\250''z'";
    // Bidirectional controls would show the name reordered ("x\u202Etxt.rdt"
    // reads as "xtdr.txt"): each byte escaped, as bash reads them back
    // whatever its locale.
    QTest::newRow("right-to-left override")
        << QByteArray("x\xE2\x80\xAEtxt.rdt") << "'x'$'\\342\\200\\256''txt.rdt'";
    // A name that begins or ends with such a control follows the same rules as with a newline.
    QTest::newRow("left-to-right embedding, pop") << QByteArray("\xE2\x80\xAA"
                                                                "a\xE2\x80\xAC")
                                                  << "''$'\\342\\200\\252''a'$'\\342\\200\\254'";
    QTest::newRow("left-to-right override")
        << QByteArray("a\xE2\x80\xADz") << "'a'$'\\342\\200\\255''z'";
    QTest::newRow("right-to-left embedding")
        << QByteArray("a\xE2\x80\xABz") << "'a'$'\\342\\200\\253''z'";
    QTest::newRow("isolates, a run")
        << QByteArray("a\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9z")
        << "'a'$'\\342\\201\\246\\342\\201\\247\\342\\201\\250\\342\\201\\251''z'";
    QTest::newRow("left-to-right mark")
        << QByteArray("a\xE2\x80\x8Ez") << "'a'$'\\342\\200\\216''z'";
    QTest::newRow("right-to-left mark")
        << QByteArray("a\xE2\x80\x8Fz") << "'a'$'\\342\\200\\217''z'";
    QTest::newRow("Arabic letter mark") << QByteArray("a\xD8\x9Cz") << "'a'$'\\330\\234''z'";
    // Their neighbours are ordinary characters.
    QTest::newRow("zero width joiner kept")
        << QByteArray("a\xE2\x80\x8Dz") << QString::fromUtf8("a\xE2\x80\x8Dz");
    QTest::newRow("U+202F kept") << QByteArray("a\xE2\x80\xAFz")
                                 << QString::fromUtf8("a\xE2\x80\xAFz");
    QTest::newRow("U+2065 kept") << QByteArray("a\xE2\x81\xA5z")
                                 << QString::fromUtf8("a\xE2\x81\xA5z");
    QTest::newRow("Arabic comma kept")
        << QByteArray("a\xD8\x8Cz") << QString::fromUtf8("a\xD8\x8Cz");
    QTest::newRow("no-break space kept")
        << QByteArray("a\xC2\xA0z") << QString::fromUtf8("a\xC2\xA0z");
    // An empty name is shown as '', which bash reads as one empty word.
    QTest::newRow("empty") << QByteArray() << "''";
#endif
}

void TestCliArgs::displayNames() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, shown);
    // The name is built with its explicit length so an embedded NUL stays in the string.
    const std::string name(raw.constData(), std::size_t(raw.size()));
    const std::string display = DisplayName(name);
    // The exact text is compared first; the round trip below then checks that the shell gives back
    // the bytes.
    QCOMPARE(QString::fromStdString(display), shown);
    // A shell word cannot hold a NUL byte, nor can a file name: such an
    // entry of a list is shown, never opened.
#ifdef Q_OS_WIN
    // What a Windows name can hold reads back as it was.
    if (!raw.contains('\n') && !raw.contains('\t') && !raw.contains('\x01') &&
        QString::fromUtf8(raw).toUtf8() == raw && display.find("\\u") == std::string::npos)
        QCOMPARE(ArgumentRead(QString::fromStdString(display)), raw);
#else
    // Names with a NUL are only compared as text, since bash cannot pass that byte in an argument.
    if (!raw.contains('\0'))
        QCOMPARE(ShellWord(display), raw);
#endif
}

QTEST_APPLESS_MAIN(TestCliArgs)
#include "tst_cliargs.moc"
