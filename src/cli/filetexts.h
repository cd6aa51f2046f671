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

// The words of a file failure: its refusal, or the system's words for it,
// with "partly written" or "written, but not flushed" where that is so.
std::string FileFailureText(const FileError& error);

// A file name fit for a one-line message that a shell reads back as the
// same bytes, quoted as GNU ls's shell-escape style does: as it is when no
// shell would split or expand it; in single quotes when it holds a space
// (leading or trailing included) or a shell's special character, in double
// quotes when single quotes and spaces are all it holds; a control
// character, a C1 control, U+2028, U+2029, a bidirectional control (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) or a byte that is not
// UTF-8 goes into $'...' with C escapes (\n, \t, octal \377 for each byte,
// which bash reads back in any locale). '' is the empty name.
// On Windows, as cmd and Explorer show a name: in double quotes when it
// holds a space or any ASCII sign but \ / : . _ -, read back by the C
// runtime's rules ("" is the empty name, a '"' is \"); a control character,
// one of the others above or a byte that is not UTF-8 (none can be in a
// Windows name) as the editor shows it (\n, \xHH, \uXXXX).
std::string DisplayName(const std::string& path);
// DisplayName(path) added to `out`, without a copy for a name that needs no
// quoting.
void AppendDisplayName(std::string& out, const std::string& path);

// True when `text` is valid UTF-8.
bool IsUtf8(const std::string& text);

// Length of the valid UTF-8 sequence starting at text[at], or 0.
std::size_t Utf8Length(const std::string& text, std::size_t at);
