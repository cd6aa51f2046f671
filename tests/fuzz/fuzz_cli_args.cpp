// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's argument parser and function-name lookup. The input is
// a list of arguments separated by NUL bytes.
#include "catalogue.h"
#include "cliargs.h"
#include "clirun.h"
#include "filetexts.h"
#include "fuzzcheck.h"

#include <cctype>
#include <vector>

namespace {

// Lengths are compared first, so the loop never reads past either string; each byte goes through
// unsigned char before tolower, because a negative char is not a valid argument to it.
bool SameNoCase(const std::string& a, const char* b) {
    const std::string other(b);
    if (a.size() != other.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The list starts with one empty argument so that bytes before the first NUL have somewhere to
    // go; each NUL opens a new one. So "a\0\0b" gives "a", "", "b", and an empty input gives a
    // single empty argument.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }

    const CliParse parse = ParseArguments(args);
    // Exactly one of these holds: a parse either succeeds with no error text or fails with some.
    FUZZ_CHECK(parse.ok != !parse.error.empty());
    if (parse.ok) {
        const CliCommand& cmd = parse.command;
        FUZZ_CHECK(cmd.language == Language::English || cmd.language == Language::Italian);
        for (int row : cmd.rows)
            FUZZ_CHECK(row >= 0 && row < FUNCTION_COUNT);
        switch (cmd.action) {
        case CliAction::show:
        case CliAction::set:
            FUZZ_CHECK(!cmd.codeplugs.empty());
            break;
        case CliAction::apply:
        case CliAction::exportSettings:
            FUZZ_CHECK(!cmd.codeplugs.empty());
            break;
        default:
            break;
        }
    }

    for (std::size_t n = 0; n < args.size(); ++n) {
        const std::string& arg = args[n];
        // ParseFunction gives -1 when the argument names no function, else a catalogue row.
        const int row = ParseFunction(arg);
        FUZZ_CHECK(row >= -1 && row < FUNCTION_COUNT);
        if (row >= 0) {
            // A row may come only from an English or Italian name, matched without case, or from a
            // hex code after a two-character prefix. For example, "0x26" gives stoul("26", 16) =
            // 0x26, and FindFunctionIndex(0x26) is row 23.
            const bool byName = SameNoCase(arg, g_ButtonFunctions[row].pszEnglish) ||
                                SameNoCase(arg, g_ButtonFunctions[row].pszItalian);
            const bool byCode = arg.size() > 2 && arg[0] == '0' &&
                                FindFunctionIndex(static_cast<std::uint8_t>(
                                    std::stoul(arg.substr(2), nullptr, 16))) == row;
            FUZZ_CHECK(byName || byCode);
        }
        // The nearest-name search is the slow part; a few arguments show its faults.
        if (n < 3) {
            const std::vector<std::string> near = NearestNames(arg);
            FUZZ_CHECK(near.size() == 3);
        }
        // Whatever bytes the argument holds, the quoted result must keep every control byte
        // escaped.
        const std::string json = JsonString(arg);
        FUZZ_CHECK(json.size() >= 2 && json.front() == '"' && json.back() == '"');
        for (char c : json)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
        // A name in a message is one line of UTF-8, whatever its bytes.
        const std::string shown = DisplayName(arg);
        FUZZ_CHECK(!shown.empty() && IsUtf8(shown));
        for (char c : shown)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    return 0;
}
