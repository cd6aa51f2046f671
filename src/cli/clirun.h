// SPDX-License-Identifier: GPL-3.0-or-later
// Carries out a parsed command line with the model's own operations.
#pragma once

#include "cliargs.h"

#include <istream>
#include <ostream>
#include <string>

inline constexpr int EXIT_ALL_DONE = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Results on `out`, one line a file; failures on `err`, each naming the
// file and the cause. `in` is the list for "--files-from -". Returns the
// exit status.
int RunCommand(const CliCommand& command, std::istream& in, std::ostream& out, std::ostream& err);

// `text` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

// The bytes of `text` in lower-case hexadecimal.
std::string HexBytes(const std::string& text);
