// SPDX-License-Identifier: GPL-3.0-or-later
// How quorvel-cli words outcomes and names: the causes are the model's, the
// words are the system's own and ours.
#pragma once

#include "codeplug.h"

#include <cstdint>
#include <string>

// Why an operation on a file failed, in English: the system's description of
// the error, or what is wrong with the file's contents. `expectedLength` is
// the length the operation insists on.
std::string FailureText(const Outcome& outcome, std::uint64_t expectedLength);

// A file name fit for a one-line message: as it is when it is printable
// UTF-8, otherwise in double quotes with C escapes (\n, \t, \", \\, \xNN).
std::string DisplayName(const std::string& path);

// True when `text` is valid UTF-8.
bool IsUtf8(const std::string& text);

// Length of the valid UTF-8 sequence starting at text[at], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at);
