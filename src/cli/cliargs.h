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

const char* UsageText();
