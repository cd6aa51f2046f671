// SPDX-License-Identifier: GPL-3.0-or-later
#include "cliargs.h"

#include "slots.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

namespace {

// The slot that `option` sets, or none.
const SlotFacts* SlotOfOption(const std::string& option) {
    for (const SlotFacts& facts : SLOT_FACTS) {
        if (option == facts.cliOption)
            return &facts;
    }
    return nullptr;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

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
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

CliParse Fail(std::string message) {
    CliParse p;
    p.error = std::move(message);
    return p;
}

// Splits "--name=value" into name and value.
bool SplitOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue) {
    if (arg.size() < 3 || arg[0] != '-' || arg[1] != '-')
        return false;
    const std::string::size_type eq = arg.find('=');
    hasValue = eq != std::string::npos;
    name = hasValue ? arg.substr(0, eq) : arg;
    value = hasValue ? arg.substr(eq + 1) : std::string();
    return true;
}

} // namespace

int ParseFunction(const std::string& text) {
    if (text.size() >= 3 && text.size() <= 4 && text[0] == '0' && Lower(text[1]) == 'x') {
        int code = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return -1;
            code = code * 16 + d;
        }
        return FindFunctionIndex(static_cast<std::uint8_t>(code));
    }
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
            const bool seen = std::any_of(scored.begin(), scored.end(),
                                          [&](const auto& s) { return s.second == candidate; });
            if (!seen)
                scored.emplace_back(Distance(probe, candidate), candidate);
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < scored.size() && i < count; ++i)
        names.push_back(scored[i].second);
    return names;
}

CliParse ParseArguments(std::vector<std::string> args) {
    if (args.empty())
        return Fail("missing command");

    CliParse result;
    CliCommand& cmd = result.command;
    const std::string& verb = args[0];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        cmd.action = CliAction::help;
        result.ok = true;
        return result;
    }
    if (verb == "--version") {
        cmd.action = CliAction::version;
        result.ok = true;
        return result;
    }
    if (verb == "functions")
        cmd.action = CliAction::functions;
    else if (verb == "show")
        cmd.action = CliAction::show;
    else if (verb == "apply")
        cmd.action = CliAction::apply;
    else if (verb == "set")
        cmd.action = CliAction::set;
    else if (verb == "export")
        cmd.action = CliAction::exportSettings;
    else
        return Fail("unknown command " + Quoted(verb));

    // The operands are moved out of `args`: a batch over many files then
    // keeps one copy of their names, not three.
    std::vector<std::string> operands;
    operands.reserve(args.size());
    std::array<bool, 4> slotGiven = {};
    bool langGiven = false;
    bool optionsEnded = false;
    const bool takesLists = cmd.action == CliAction::show || cmd.action == CliAction::apply ||
                            cmd.action == CliAction::set;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string& arg = args[i];
        std::string name;
        std::string value;
        bool hasValue = false;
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
        if (arg == "-0") {
            if (!takesLists)
                return Fail("unknown option " + Quoted(arg) + " for " + verb);
            cmd.nullSeparated = true;
            continue;
        }
        if (!SplitOption(arg, name, value, hasValue))
            return Fail("unknown option " + Quoted(arg) + " for " + verb +
                        " (put a file so named after \"--\")");

        // Options that take a value accept "--name value" and "--name=value".
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };

        if (name == "--json" && cmd.action == CliAction::show && !hasValue) {
            cmd.json = true;
        } else if (name == "--force" && !hasValue &&
                   (cmd.action == CliAction::exportSettings || cmd.action == CliAction::apply ||
                    cmd.action == CliAction::set)) {
            cmd.force = true;
        } else if (name == "--null" && takesLists && !hasValue) {
            cmd.nullSeparated = true;
        } else if (name == "--files-from" && takesLists) {
            if (!cmd.filesFrom.empty())
                return Fail("--files-from given twice");
            if (!takeValue() || value.empty())
                return Fail("--files-from needs a file (or - for standard input)");
            cmd.filesFrom = value;
        } else if (name == "--lang" &&
                   (cmd.action == CliAction::show || cmd.action == CliAction::functions)) {
            if (langGiven)
                return Fail("--lang given twice");
            if (!takeValue())
                return Fail("--lang needs a value: en or it");
            if (value == "en")
                cmd.language = Language::English;
            else if (value == "it")
                cmd.language = Language::Italian;
            else
                return Fail("--lang must be en or it, not " + Quoted(value));
            langGiven = true;
        } else if (cmd.action == CliAction::set && SlotOfOption(name)) {
            const std::size_t index = SlotIndex(SlotOfOption(name)->slot);
            if (slotGiven[index])
                return Fail(name + " given twice");
            if (!takeValue())
                return Fail(name + " needs a function name or a code such as 0x05");
            const int row = ParseFunction(value);
            if (row < 0) {
                std::string message = "unknown function " + Quoted(value) + " for " + name;
                const std::vector<std::string> near = NearestNames(value);
                for (std::size_t n = 0; n < near.size(); ++n)
                    message += (n == 0 ? "; nearest: " : ", ") + Quoted(near[n]);
                return Fail(message);
            }
            cmd.rows[index] = row;
            slotGiven[index] = true;
        } else {
            return Fail("unknown option " + Quoted(arg) + " for " + verb);
        }
    }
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
        if (operands.empty() || (operands.size() < 2 && !listed))
            return Fail("apply needs a settings file and at least one codeplug");
        cmd.settingsPath = std::move(operands[0]);
        operands.erase(operands.begin());
        cmd.codeplugs = std::move(operands);
        break;
    case CliAction::set:
        if (operands.empty() && !listed)
            return Fail("set needs a codeplug");
        if (std::none_of(slotGiven.begin(), slotGiven.end(), [](bool b) { return b; }))
            return Fail("set needs at least one of --top-short, --bottom-short, --top-long, "
                        "--bottom-long");
        if (std::all_of(cmd.rows.begin(), cmd.rows.end(),
                        [](int row) { return row == ROW_DONT_CHANGE; }))
            return Fail("set has nothing to write: every slot given is \"" +
                        std::string(g_ButtonFunctions[ROW_DONT_CHANGE].pszEnglish) + "\"");
        cmd.codeplugs = std::move(operands);
        break;
    case CliAction::exportSettings:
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

const char* UsageText() {
    return "Usage: quorvel-cli COMMAND [OPTIONS] FILE...\n"
           "Reads and changes the four side-button assignments of radio codeplugs (.rdt)\n"
           "and button settings files (.dat).\n"
           "\n"
           "Commands:\n"
           "  functions [--lang en|it]\n"
           "      List the catalogue: row, code, name.\n"
           "  show [--json] [--lang en|it] [LIST] CODEPLUG...\n"
           "      Show each codeplug's four assignments (top short, bottom short,\n"
           "      top long, bottom long). A code not in the catalogue is flagged.\n"
           "  apply [--force] [LIST] SETTINGS.dat CODEPLUG...\n"
           "      Patch the settings into each codeplug in place, as the editor's\n"
           "      \"Apply Buttons Settings to Codeplug...\" does.\n"
           "  set [--force] [LIST] CODEPLUG... [--top-short F] [--bottom-short F]\n"
           "                  [--top-long F] [--bottom-long F]\n"
           "      Change single slots in place. F is a function name in English or\n"
           "      Italian (any case) or a catalogue code such as 0x05.\n"
           "      apply and set patch only files that look like codeplugs: 262,709\n"
           "      bytes starting with the DFU file prefix (\"DfuSe\" at offset 0,\n"
           "      \"Target\" at offset 11). Any other file of that length \"does not\n"
           "      look like a codeplug\" and is left alone; --force patches it anyway.\n"
           "      The length is checked again right before the write.\n"
           "  export [--force] CODEPLUG SETTINGS.dat\n"
           "      Write the codeplug's four assignments as a settings file; a code not\n"
           "      in the catalogue becomes \"-- Don't Change! --\". An existing file that\n"
           "      is not a valid settings file (4 bytes, each a catalogue row or 0xFF)\n"
           "      is not replaced without --force, and the codeplug itself never is.\n"
           "\n"
           "LIST: --files-from FILE  more codeplugs, one a line (- for standard input)\n"
           "      -0, --null         the list is separated by NUL bytes instead\n"
           "      An entry with a NUL byte in a line list, or longer than the system's\n"
           "      path limit, is an error for that entry and names no file.\n"
           "\n"
           "Options (before the command only):\n"
           "  -h, --help     show this help and exit\n"
           "  --version      show the version and exit\n"
           "Operands after \"--\" are always files.\n"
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
}
