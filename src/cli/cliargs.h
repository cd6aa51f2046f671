// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of quorvel-cli: subcommands, options and function names.
#pragma once

#include "catalogue.h"

#include <array>
#include <string>
#include <vector>

enum class CliAction { help, version, functions, show, apply, set, exportSettings };

struct CliCommand {
    CliAction action = CliAction::help;
    Language language = Language::English;
    bool json = false;
    // export: replace an existing target that is not a settings file.
    // apply, set: patch files that do not start with the codeplug prefix.
    bool force = false;
    // show, apply, set: more codeplugs, one a line (or NUL-separated with
    // `nullSeparated`) in this file; "-" is standard input.
    std::string filesFrom;
    bool nullSeparated = false;
    // apply: the settings file to read; export: the settings file to write.
    std::string settingsPath;
    std::vector<std::string> codeplugs; // named on the command line
    // set: the row for each slot in SLOT_ORDER; "-- Don't Change! --" leaves it.
    std::array<int, 4> rows = {ROW_DONT_CHANGE, ROW_DONT_CHANGE, ROW_DONT_CHANGE, ROW_DONT_CHANGE};
};

// The command line's words, in one place: the parser and --help follow these
// tables, and the tests hold the bash completion and the manual page to them.

// A command: the first word.
struct CliCommandSpec {
    CliAction action;
    const char* name;
    const char* operands; // --help's synopsis after the options; nullptr: no file
    const char* help;     // --help's lines under the synopsis, without indent
};

enum class CliOptionId { json, lang, force, filesFrom, null, slot };

enum class CliOptionKind {
    flag,     // --name alone
    choice,   // --name VALUE, VALUE one of those in `value` ("en|it")
    file,     // --name FILE
    function, // --name F: a catalogue function, for the slot `slot`
};

// Where --help's synopsis of a command shows an option.
enum class CliOptionPlace { beforeOperands, inList, afterOperands };

// An option of one or more commands, after the command word.
struct CliOptionSpec {
    CliOptionId id;
    const char* name;  // "--json"
    const char* alias; // another spelling ("-0"), or nullptr
    CliOptionKind kind;
    const char* value; // the value as --help and the manual page write it; nullptr for a flag
    unsigned commands; // CliCommandBit() of each command that takes it
    CliOptionPlace place;
    int slot;          // CliOptionKind::function: the index in SLOT_FACTS; else -1
    const char* needs; // the usage error when its value is missing
    const char* help;  // --help's text (its lines after the first indented by --help)
};

// What stands in place of a command: help and version.
struct CliGlobalSpec {
    CliAction action;
    const char* name;  // "--help"
    const char* alias; // "-h", or nullptr
    const char* word;  // "help", or nullptr
    const char* help;
};

constexpr unsigned CliCommandBit(CliAction action) {
    return 1u << static_cast<unsigned>(action);
}

extern const std::array<CliCommandSpec, 5> CLI_COMMANDS;
extern const std::array<CliOptionSpec, 9> CLI_OPTIONS;
extern const std::array<CliGlobalSpec, 2> CLI_GLOBALS;

struct CliParse {
    bool ok = false;
    CliCommand command;
    std::string error; // a usage error, when !ok
};

// `args` excludes the program name.
CliParse ParseArguments(std::vector<std::string> args);

// The catalogue row that `text` names: an English or Italian name, compared
// without regard to ASCII case, or a code 0xN / 0xNN that a row 0..32 holds.
// -1 when nothing matches.
int ParseFunction(const std::string& text);

// Up to `count` distinct catalogue names closest to `text`, nearest first.
std::vector<std::string> NearestNames(const std::string& text, std::size_t count = 3);

// --help's text, made from the tables.
std::string UsageText();
