// Carries out a parsed command line.
#pragma once

#include "cliargs.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

inline constexpr int EXIT_ALL_DONE = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Results on `out`, one line a file; failures on `err`, each naming the
// file and the cause. Returns the exit status.
int RunCommand(const CliCommand& command, std::ostream& out, std::ostream& err);

// Reads the four slot bytes of a codeplug (in SLOT_ORDER) under the same
// exclusive lock and length check as the editor's load, without reading the
// rest of the file. False with `failure` set when the file is not usable.
bool ReadSlotCodes(const std::string& path, std::array<std::uint8_t, 4>& codes,
                   std::string& failure);

// `text` as a JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);
