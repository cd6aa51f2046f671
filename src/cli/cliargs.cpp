// SPDX-License-Identifier: GPL-3.0-or-later
#include "cliargs.h"

#include "slots.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

namespace {

// Lowers ASCII A-Z only; every other byte, including each byte of a multi-byte UTF-8 character,
// passes unchanged, so the result never depends on the C locale.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares byte by byte after Lower; the final test demands that both strings end at the same
// index, so "ab" does not equal "abc" nor "abc" equal "ab".
bool EqualNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Maps one hex digit to its value in either case: '7' gives 7, 'B' gives 11, and anything else,
// such as 'g', gives -1 for the caller to reject.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Edit distance, ignoring ASCII case.
std::size_t Distance(const std::string& a, const std::string& b) {
    // This is a single-row Levenshtein. Before pass i, row[j] holds the distance between the first
    // i-1 characters of `a` and the first j of `b`. Starting it as 0..b.size() means turning an
    // empty prefix into j characters costs j insertions.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` carries the previous row's value at j-1, which row[j-1] has already
        // overwritten by the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            // Takes the cheapest of deletion, insertion, and substitution or match: "cat" against
            // "cut" ends at 1, and "cat" against "" at 3.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Builds a failed parse: `ok` keeps its default false and only `error` is filled.
CliParse Fail(std::string message) {
    CliParse p;
    p.error = std::move(message);
    return p;
}

// Splits "--name=value" into name and value.
bool SplitOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
    // Needs "--" plus at least one character, so "--" alone and single-dash words are refused. The
    // name keeps its dashes and the split is at the first '=': "--lang=it" gives "--lang" and
    // "it", and "--files-from=" gives an empty value with hasValue true.
    if (arg.size() < 3 || arg[0] != '-' || arg[1] != '-')
        return false;
    const std::string::size_type eq = arg.find('=');
    hasValue = eq != std::string::npos;
    name = hasValue ? arg.substr(0, eq) : arg;
    value = hasValue ? arg.substr(eq + 1) : std::string();
    return true;
}

// Each command owns the bit at its CliAction value: functions is action 2, so FUNCTIONS is 4. The
// option masks below OR these together.
constexpr unsigned FUNCTIONS = CliCommandBit(CliAction::functions);
constexpr unsigned SHOW = CliCommandBit(CliAction::show);
constexpr unsigned APPLY = CliCommandBit(CliAction::apply);
constexpr unsigned SET = CliCommandBit(CliAction::set);
constexpr unsigned EXPORT = CliCommandBit(CliAction::exportSettings);
constexpr const char* NEEDS_FUNCTION = "needs a function name or a code such as 0x05";

} // namespace

// This order is the order of --help's command list and of CommandsOf's names. A command is found
// only by its exact `name`, compared with case.
const std::array<CliCommandSpec, 5> CLI_COMMANDS = {{
    {CliAction::functions, "functions", nullptr, "List the catalogue: row, code, name."},
    {CliAction::show, "show", "CODEPLUG...",
     "Show each codeplug's four assignments (top short, bottom short, top long, bottom "
     "long). A code not in the catalogue is flagged."},
    {CliAction::apply, "apply", "SETTINGS.dat CODEPLUG...",
     "Patch the settings into each codeplug in place, as the editor's \"Apply Buttons "
     "Settings to Codeplug...\" does."},
    {CliAction::set, "set", "CODEPLUG...",
     "Change single slots in place. F is a function name in English or Italian (any case) "
     "or a catalogue code such as 0x05.\n"
     "apply and set patch only files that look like codeplugs: 262,709 bytes starting with "
     "the DFU file prefix (\"DfuSe\" at offset 0, \"Target\" at offset 11). Any other file "
     "of that length \"does not look like a codeplug\" and is left alone; --force patches it "
     "anyway. The length is checked again right before the write."},
    {CliAction::exportSettings, "export", "CODEPLUG SETTINGS.dat",
     "Write the codeplug's four assignments as a settings file; a code not in the catalogue "
     "becomes \"-- Don't Change! --\". An existing file that is not a valid settings file "
     "(4 bytes, each a catalogue row or 0xFF) is not replaced without --force, and the "
     "codeplug itself never is."},
}};

// An option's position in this table is also its index in ParseArguments' `given` array, so each
// of the four slot rows counts its own repetition. `slot` 0..3 picks the SLOT_FACTS entry whose
// cliOption names that row.
const std::array<CliOptionSpec, 9> CLI_OPTIONS = {{
    {CliOptionId::json, "--json", nullptr, CliOptionKind::flag, nullptr, SHOW,
     CliOptionPlace::beforeOperands, -1, nullptr,
     "one JSON document for all the files instead of lines of text"},
    {CliOptionId::lang, "--lang", nullptr, CliOptionKind::choice, "en|it", FUNCTIONS | SHOW,
     CliOptionPlace::beforeOperands, -1, "needs a value: en or it",
     "the functions' names in English (the default) or in Italian"},
    {CliOptionId::force, "--force", nullptr, CliOptionKind::flag, nullptr, APPLY | SET | EXPORT,
     CliOptionPlace::beforeOperands, -1, nullptr,
     "patch a file that does not start with the codeplug prefix (apply, set); replace an "
     "existing file that is not a valid settings file (export)"},
    {CliOptionId::filesFrom, "--files-from", nullptr, CliOptionKind::file, "FILE",
     SHOW | APPLY | SET, CliOptionPlace::inList, -1, "needs a file (or - for standard input)",
     "more codeplugs, one a line (- for standard input)"},
    {CliOptionId::null, "--null", "-0", CliOptionKind::flag, nullptr, SHOW | APPLY | SET,
     CliOptionPlace::inList, -1, nullptr, "the list is separated by NUL bytes instead"},
    {CliOptionId::slot, SLOT_FACTS[0].cliOption, nullptr, CliOptionKind::function, "F", SET,
     CliOptionPlace::afterOperands, 0, NEEDS_FUNCTION,
     "the function of the top button's short press"},
    {CliOptionId::slot, SLOT_FACTS[1].cliOption, nullptr, CliOptionKind::function, "F", SET,
     CliOptionPlace::afterOperands, 1, NEEDS_FUNCTION,
     "the function of the bottom button's short press"},
    {CliOptionId::slot, SLOT_FACTS[2].cliOption, nullptr, CliOptionKind::function, "F", SET,
     CliOptionPlace::afterOperands, 2, NEEDS_FUNCTION,
     "the function of the top button's long press"},
    {CliOptionId::slot, SLOT_FACTS[3].cliOption, nullptr, CliOptionKind::function, "F", SET,
     CliOptionPlace::afterOperands, 3, NEEDS_FUNCTION,
     "the function of the bottom button's long press"},
}};

// These are recognised only as the first argument; after a command word the same spellings are
// unknown options.
const std::array<CliGlobalSpec, 2> CLI_GLOBALS = {{
    {CliAction::help, "--help", "-h", "help", "show this help and exit"},
    {CliAction::version, "--version", nullptr, nullptr, "show the version and exit"},
}};

namespace {

// Matches the whole argument exactly against a name or an alias. "--lang=en" is not found here, so
// the caller splits at '=' first and searches again.
const CliOptionSpec* OptionNamed(const std::string& name) {
    for (const CliOptionSpec& option : CLI_OPTIONS) {
        if (name == option.name || (option.alias && name == option.alias))
            return &option;
    }
    return nullptr;
}

// The choices of a CliOptionKind::choice option, as "en|it" lists them.
std::vector<std::string> ChoicesOf(const CliOptionSpec& option) {
    // Starts with one empty choice so that each '|' opens the next one: "en|it" yields {"en",
    // "it"}.
    std::vector<std::string> choices(1);
    for (const char* c = option.value; *c != '\0'; ++c) {
        if (*c == '|')
            choices.emplace_back();
        else
            choices.back() += *c;
    }
    return choices;
}

// `last` goes only before the final part: {"a", "b", "c"} with ", " and " or " gives "a, b or c",
// and a single part comes back alone.
std::string Joined(const std::vector<std::string>& parts, const char* between, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += i + 1 == parts.size() ? last : between;
        text += parts[i];
    }
    return text;
}

} // namespace

int ParseFunction(const std::string& text) {
    // Only "0x" followed by one or two hex digits is a code, so "0x5" and "0X05" both parse as 5.
    // "0x105" and "0x" fall through to the name search and fail there unless a name matches.
    if (text.size() >= 3 && text.size() <= 4 && text[0] == '0' && Lower(text[1]) == 'x') {
        int code = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return -1;
            // With at most two digits, `code` stays within 0..255, so the cast to uint8_t keeps it
            // intact; FindFunctionIndex turns it into the row.
            code = code * 16 + d;
        }
        return FindFunctionIndex(static_cast<std::uint8_t>(code));
    }
    // Rows are tried in catalogue order, English before Italian within a row, so the first row
    // whose name matches wins.
    for (int row = 0; row < FUNCTION_COUNT; ++row) {
        if (EqualNoCase(text, g_ButtonFunctions[row].pszEnglish) ||
            EqualNoCase(text, g_ButtonFunctions[row].pszItalian))
            return row;
    }
    return -1;
}

std::vector<std::string> NearestNames(const std::string& text, std::size_t count) {
    // Very long input says nothing more about the name meant; keep it cheap.
    const std::string probe = text.substr(0, 64);
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (int row = 0; row < FUNCTION_COUNT; ++row) {
        for (const char* name :
             {g_ButtonFunctions[row].pszEnglish, g_ButtonFunctions[row].pszItalian}) {
            const std::string candidate(name);
            // A name already scored, such as one spelled alike in English and Italian, is not
            // added twice, so the suggestions stay distinct.
            const bool seen = std::any_of(scored.begin(), scored.end(),
                                          [&](const auto& s) { return s.second == candidate; });
            if (!seen)
                scored.emplace_back(Distance(probe, candidate), candidate);
        }
    }
    // stable_sort keeps insertion order among equal distances, so ties list earlier rows first and
    // a row's English name before its Italian one.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < scored.size() && i < count; ++i)
        names.push_back(scored[i].second);
    return names;
}

CliParse ParseArguments(std::vector<std::string> args) {
    // An empty argument list is a usage error; it does not fall back to help.
    if (args.empty())
        return Fail("missing command");

    CliParse result;
    CliCommand& cmd = result.command;
    const std::string& verb = args[0];
    // Globals are matched before commands and end parsing at once, so "help show" means help and
    // any words after it are ignored.
    for (const CliGlobalSpec& global : CLI_GLOBALS) {
        if (verb == global.name || (global.alias && verb == global.alias) ||
            (global.word && verb == global.word)) {
            cmd.action = global.action;
            result.ok = true;
            return result;
        }
    }
    const CliCommandSpec* command = nullptr;
    // The command names are distinct, so at most one entry matches.
    for (const CliCommandSpec& c : CLI_COMMANDS) {
        if (verb == c.name)
            command = &c;
    }
    if (!command)
        return Fail("unknown command " + Quoted(verb));
    cmd.action = command->action;
    const unsigned commandBit = CliCommandBit(cmd.action);

    // The operands are moved out of `args`: a batch over many files then
    // keeps one copy of their names, not three.
    std::vector<std::string> operands;
    operands.reserve(args.size());
    // Holds one flag per CLI_OPTIONS row, and only options that take a value are recorded. A
    // repeated flag such as --json is therefore accepted, while a second --lang fails.
    std::array<bool, std::tuple_size_v<decltype(CLI_OPTIONS)>> given = {};
    std::array<bool, SLOT_COUNT> slotGiven = {};
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string& arg = args[i];
        std::string name;
        std::string value;
        bool hasValue = false;
        // Words not starting with '-', a lone "-", an empty word and everything after "--" are
        // operands, kept in their order.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.push_back(std::move(arg));
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // An operand that looks like an option is never taken for a file (nor
        // for a request for help): a file so named follows "--".
        const CliOptionSpec* option = OptionNamed(arg);
        // An alias such as "-0" is taken whole, since it cannot carry "=value". Any other word
        // must have the "--" form, so "-x" fails here with the hint to put such a file name after
        // "--".
        if (option && option->alias && arg == option->alias) {
            name = arg;
        } else if (!SplitOption(arg, name, value, hasValue)) {
            return Fail("unknown option " + Quoted(arg) + " for " + verb +
                        " (put a file so named after \"--\")");
        } else {
            option = OptionNamed(name);
        }
        // Rejects a name no table row has, an option of another command (--json with apply), and a
        // flag given a value ("--force=yes").
        if (!option || !(option->commands & commandBit) ||
            (option->kind == CliOptionKind::flag && hasValue))
            return Fail("unknown option " + Quoted(arg) + " for " + verb);

        if (option->kind != CliOptionKind::flag) {
            // Options that take a value accept "--name value" and "--name=value",
            // once each.
            const std::size_t index = static_cast<std::size_t>(option - CLI_OPTIONS.data());
            if (given[index])
                return Fail(name + " given twice");
            given[index] = true;
            if (!hasValue) {
                // Without "=value" the next word is the value, whatever it looks like, so
                // "--files-from -" takes "-". A "--lang" at the very end fails with the row's
                // `needs` text.
                if (i + 1 >= args.size())
                    return Fail(name + " " + option->needs);
                value = args[++i];
            }
        }

        switch (option->kind) {
        // Only json, force and null have the flag kind in the table, and a flag can only switch
        // its setting on.
        case CliOptionKind::flag:
            if (option->id == CliOptionId::json)
                cmd.json = true;
            else if (option->id == CliOptionId::force)
                cmd.force = true;
            else if (option->id == CliOptionId::null)
                cmd.nullSeparated = true;
            break;
        case CliOptionKind::file:
            // "--files-from=" or an empty next word leaves an empty value, which is refused rather
            // than read as no list.
            if (value.empty())
                return Fail(name + " " + option->needs);
            cmd.filesFrom = value;
            break;
        case CliOptionKind::choice: {
            const std::vector<std::string> choices = ChoicesOf(*option);
            const auto chosen = std::find(choices.begin(), choices.end(), value);
            // The comparison is exact, so "EN" is refused with: --lang must be en or it, not "EN".
            if (chosen == choices.end())
                return Fail(name + " must be " + Joined(choices, ", ", " or ") + ", not " +
                            Quoted(value));
            // --lang: "en|it", in the order of Language.
            cmd.language = chosen == choices.begin() ? Language::English : Language::Italian;
            break;
        }
        case CliOptionKind::function: {
            // `slot` indexes SLOT_FACTS; SlotIndex maps that entry's slot to its position in
            // `rows`, which follows SLOT_ORDER.
            const auto slot = static_cast<std::size_t>(option->slot);
            const int row = ParseFunction(value);
            if (row < 0) {
                std::string message = "unknown function " + Quoted(value) + " for " + name;
                // An unknown name fails with up to three catalogue names appended, nearest first,
                // using NearestNames' default count.
                const std::vector<std::string> near = NearestNames(value);
                for (std::size_t n = 0; n < near.size(); ++n)
                    message += (n == 0 ? "; nearest: " : ", ") + Quoted(near[n]);
                return Fail(message);
            }
            cmd.rows[SlotIndex(SLOT_FACTS[slot].slot)] = row;
            slotGiven[SlotIndex(SLOT_FACTS[slot].slot)] = true;
            break;
        }
        }
    }
    // -0 only changes how a list file is split, so without --files-from it is an error rather than
    // silently ignored.
    if (cmd.nullSeparated && cmd.filesFrom.empty())
        return Fail("-0 (--null) needs --files-from");
    const bool listed = !cmd.filesFrom.empty();

    switch (cmd.action) {
    case CliAction::functions:
        if (!operands.empty())
            return Fail("functions takes no file");
        break;
    case CliAction::show:
        if (operands.empty() && !listed)
            return Fail("show needs at least one codeplug");
        cmd.codeplugs = std::move(operands);
        break;
    case CliAction::apply:
        // The first operand is always the settings file. With --files-from it may be the only
        // operand, since the codeplugs then come from the list.
        if (operands.empty() || (operands.size() < 2 && !listed))
            return Fail("apply needs a settings file and at least one codeplug");
        cmd.settingsPath = std::move(operands[0]);
        operands.erase(operands.begin());
        cmd.codeplugs = std::move(operands);
        break;
    case CliAction::set:
        if (operands.empty() && !listed)
            return Fail("set needs a codeplug");
        // At least one slot option must appear; the message lists every function-kind option name,
        // taken from the table in table order.
        if (std::none_of(slotGiven.begin(), slotGiven.end(), [](bool b) { return b; })) {
            std::vector<std::string> names;
            for (const CliOptionSpec& option : CLI_OPTIONS) {
                if (option.kind == CliOptionKind::function)
                    names.emplace_back(option.name);
            }
            return Fail("set needs at least one of " + Joined(names, ", ", ", "));
        }
        // Rows not given stay ROW_DONT_CHANGE, so this fails exactly when every given slot also
        // chose "-- Don't Change! --" and the run would write nothing.
        if (std::all_of(cmd.rows.begin(), cmd.rows.end(),
                        [](int row) { return row == ROW_DONT_CHANGE; }))
            return Fail("set has nothing to write: every slot given is \"" +
                        std::string(g_ButtonFunctions[ROW_DONT_CHANGE].pszEnglish) + "\"");
        cmd.codeplugs = std::move(operands);
        break;
    case CliAction::exportSettings:
        // export takes exactly two operands and never a list: --files-from is not among its
        // options, so `listed` is always false here.
        if (operands.size() != 2)
            return Fail("export needs a codeplug and a settings file");
        cmd.codeplugs = {operands[0]};
        cmd.settingsPath = operands[1];
        break;
    case CliAction::help:
    case CliAction::version:
        break;
    }
    result.ok = true;
    return result;
}

namespace {

// The line width --help wraps to, with the indent included.
constexpr std::size_t HELP_WIDTH = 79;

// `text` wrapped at HELP_WIDTH: the first line after `first`, the others
// indented by `indent` blanks; a newline in `text` starts a new line.
std::string Wrapped(const std::string& first, const std::string& text, std::size_t indent) {
    // `first` must end with its own separator, because the first word on any line, including the
    // first, gets no leading blank.
    std::string out = first;
    std::size_t column = first.size();
    bool lineStart = true;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\n') {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            lineStart = true;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n')
            ++end;
        const std::string word = text.substr(i, end - i);
        // A word moves to a new line when the blank plus the word would pass column 79: at column
        // 76 a 3-letter word makes 80 and wraps. A word longer than the width still goes out whole
        // on its own line.
        if (!lineStart && column + 1 + word.size() > HELP_WIDTH) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
        // Consumes exactly one blank after a word; a newline is left for the loop's first branch.
        i = end < text.size() && text[end] == ' ' ? end + 1 : end;
    }
    return out + '\n';
}

// "-0, --null", "--lang en|it".
std::string OptionLabel(const CliOptionSpec& option) {
    // The alias leads and the value follows after a blank: "-0, --null" and "--lang en|it".
    std::string label = option.alias ? std::string(option.alias) + ", " : std::string();
    label += option.name;
    if (option.value)
        label += std::string(" ") + option.value;
    return label;
}

// A command's synopsis: its options before the operands, [LIST] when it
// reads lists, its operands, then the options that follow them.
std::string Synopsis(const CliCommandSpec& command) {
    // For show this gives "[--json] [--lang en|it] [LIST] CODEPLUG...". functions has no operands
    // and no list options, so it gets just "[--lang en|it]".
    const unsigned bit = CliCommandBit(command.action);
    std::string before;
    std::string after;
    bool list = false;
    for (const CliOptionSpec& option : CLI_OPTIONS) {
        if (!(option.commands & bit))
            continue;
        std::string item = std::string(" [") + option.name;
        if (option.value)
            item += std::string(" ") + option.value;
        item += "]";
        if (option.place == CliOptionPlace::beforeOperands)
            before += item;
        else if (option.place == CliOptionPlace::afterOperands)
            after += item;
        else
            list = true;
    }
    // Each item starts with a blank. The first one's is dropped, while `after` keeps its leading
    // blank to separate it from the operands.
    std::string synopsis = before.empty() ? std::string() : before.substr(1);
    if (list)
        synopsis += synopsis.empty() ? "[LIST]" : " [LIST]";
    if (command.operands)
        synopsis += std::string(synopsis.empty() ? "" : " ") + command.operands;
    return synopsis + after;
}

// Option lines: the label in a column of its own, then the text.
std::string OptionLines(const std::string& label, const std::string& text, const std::string& lead,
                        std::size_t column) {
    std::string first = lead + label;
    // Pads to `column` with at least two blanks: "  --files-from FILE" is 19 wide and gets 6
    // blanks to reach 25. A lead and label of 24 characters or more get just two blanks.
    first += first.size() + 2 <= column ? std::string(column - first.size(), ' ') : "  ";
    return Wrapped(first, text, column);
}

std::string CommandsOf(const CliOptionSpec& option) {
    std::vector<std::string> names;
    for (const CliCommandSpec& command : CLI_COMMANDS) {
        // Names follow CLI_COMMANDS' order, so --force gives "apply, set, export".
        if (option.commands & CliCommandBit(command.action))
            names.emplace_back(command.name);
    }
    return Joined(names, ", ", ", ");
}

} // namespace

std::string UsageText() {
    std::string text = "Usage: quorvel-cli COMMAND [OPTIONS] FILE...\n"
                       "Reads and changes the four side-button assignments of radio codeplugs "
                       "(.rdt)\nand button settings files (.dat).\n\nCommands:\n";
    for (const CliCommandSpec& command : CLI_COMMANDS) {
        const std::string lead = std::string("  ") + command.name + " ";
        // The synopsis wraps with its continuation lines four blanks past the command word, and
        // the help text follows indented six.
        text += Wrapped(lead, Synopsis(command), lead.size() + 4);
        text += Wrapped("      ", command.help, 6);
    }

    constexpr std::size_t column = 25;
    text += "\nLIST:\n";
    for (const CliOptionSpec& option : CLI_OPTIONS) {
        // List options are described once here, under LIST, and are skipped in the option section
        // that follows.
        if (option.place == CliOptionPlace::inList)
            text += OptionLines(OptionLabel(option), option.help, "  ", column);
    }
    text += Wrapped("  ",
                    "An entry with a NUL byte in a line list, or longer than the system's "
                    "path limit, is an error for that entry and names no file.",
                    2);

    text += "\nOptions (after the command):\n";
    for (const CliOptionSpec& option : CLI_OPTIONS) {
        // Each option's text starts with the commands that take it, in parentheses, so --json
        // reads "(show) one JSON document...".
        if (option.place != CliOptionPlace::inList)
            text += OptionLines(OptionLabel(option), "(" + CommandsOf(option) + ") " + option.help,
                                "  ", column);
    }
    text += "\nOptions (before the command only):\n";
    for (const CliGlobalSpec& global : CLI_GLOBALS) {
        // The globals are labelled "-h, --help, help" and "--version", since --version has neither
        // an alias nor a word.
        std::string label = global.alias ? std::string(global.alias) + ", " : std::string();
        label += global.name;
        if (global.word)
            label += std::string(", ") + global.word;
        text += OptionLines(label, global.help, "  ", column);
    }
    // The quoting paragraph is chosen at compile time, so each build's help carries only its own
    // platform's paragraph.
    text += "Operands after \"--\" are always files; options that take a value accept\n"
            "\"--name value\" and \"--name=value\".\n"
            "\n"
            "Each file gets one line on standard output (\"unchanged\" when it already\n"
            "held the choices); a failure goes to standard error with the file and the\n"
            "system's words for the cause. A name that a shell would split or expand is\n"
#ifdef _WIN32
            "shown in double quotes (\"my radio.rdt\"), as cmd and Explorer quote it.\n"
#else
            "shown quoted as ls does ('my radio.rdt'), control characters and bytes that\n"
            "are not UTF-8 with C escapes ('bad'$'\\n''name.rdt').\n"
#endif
            "\n"
            "Exit status: 0 when every file succeeded, 1 when any file failed (the others\n"
            "are still done), 2 for a usage error.\n"
            "\n"
            "Report bugs to: https://quorvel.example.org/kelvara/issues\n";
    return text;
}
