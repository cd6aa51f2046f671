// SPDX-License-Identifier: GPL-3.0-or-later
#include "filetexts.h"

#include <array>
#include <cstdio>
#include <string_view>

std::string FailureText(const Outcome& outcome, std::uint64_t expectedLength) {
    switch (outcome.failure) {
    case Failure::none:
        break;
    case Failure::open:
    case Failure::io:
        return FileFailureText(outcome.error);
    case Failure::notValid:
        if (!outcome.looksLikeCodeplug)
            return "does not look like a codeplug (it does not start with \"DfuSe\" and "
                   "\"Target\"); not changed (--force patches it anyway)";
        if (outcome.length != expectedLength)
            return std::string(TEXT_FILE_NOT_VALID) + " It is " + std::to_string(outcome.length) +
                   " bytes long instead of " + std::to_string(expectedLength) + ".";
        return std::string(TEXT_FILE_NOT_VALID) +
               " Its bytes are not catalogue rows (0 to 33) or 0xFF.";
    case Failure::readError:
        return std::string(TEXT_FILE_READ_ERROR) + " It ended before its length.";
    }
    return "unknown error";
}

namespace {

// The one place quorvel-cli words each refusal of the file access.
std::string RefusalText(const FileError& error) {
    const std::string found = std::to_string(error.found);
    const std::string wanted = std::to_string(error.wanted);
    switch (error.refusal) {
    case FileRefusal::none:
        break;
    case FileRefusal::nameChanged:
        return "another program replaced the file while it was in use; not written";
    case FileRefusal::tornInPlace:
        return "cannot be replaced by a new file (it has other names, an owner, access rules or "
               "attributes a new file cannot be given, or its folder refuses new files), and it "
               "is " +
               found + " bytes long instead of " + wanted +
               ", so rewriting it where it is could leave it torn; not written";
    case FileRefusal::sparseInPlace:
    case FileRefusal::compressedInPlace:
        return std::string("cannot be replaced by a new file (it has other names, an owner, "
                           "access rules or attributes a new file cannot be given, or its "
                           "folder refuses new files), and it is ") +
               (error.refusal == FileRefusal::sparseInPlace ? "sparse" : "compressed") +
               ", so rewriting it where it is could run out of disk space half-way; not written";
    case FileRefusal::sizeLimit:
        return "the file-size limit of this process (ulimit -f) is " + found +
               " bytes, below the " + wanted + " bytes to write; not written";
    case FileRefusal::changed:
        return "was changed by another program; not written";
    case FileRefusal::notCodeplug:
        return "does not look like a codeplug; not replaced";
    case FileRefusal::appeared:
        return "appeared while it was being saved; not replaced";
    case FileRefusal::unreadable:
        return "could not be read to compare it with what was expected there (" +
               error.SystemText() + "); not written";
    case FileRefusal::replacedWhileSaving:
        return "another program put a file at this name while it was being saved; that file "
               "was put back and nothing was written";
    case FileRefusal::writtenWhileSaving:
        return "another program wrote into the file while it was being saved; the file was put "
               "back as it is and nothing was written";
    case FileRefusal::movedWhilePatching:
        return "another program renamed or replaced the file while it was being patched; the "
               "file now at this name was not patched";
    case FileRefusal::sourceItself:
        return "is the codeplug being exported; not replaced";
    case FileRefusal::notButtonSettings:
        return "exists and is not a button settings file (" +
               (error.found != BUTTON_SETTINGS_SIZE
                    ? found + " bytes"
                    : std::string("its bytes are not catalogue rows 0 to 33 or 0xFF")) +
               "); not replaced (--force replaces it)";
    }
    return error.SystemText();
}

} // namespace

std::string FileFailureText(const FileError& error) {
    if (error.partlyWritten)
        return "partly written, the file now holds part of the new content and part of the "
               "old: " +
               error.SystemText();
    if (error.writtenNotFlushed)
        return "written, but not flushed to disk: " + error.SystemText();
    if (error.refusal != FileRefusal::none)
        return RefusalText(error);
    return error.SystemText();
}

std::size_t Utf8Length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n;
    std::uint32_t min;
    std::uint32_t cp;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8Length(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

namespace {

#ifdef _WIN32
// Windows separates folders with a backslash, which no shell there takes
// for an escape: in a name it stands as it is.
constexpr bool BACKSLASH_PLAIN = true;
#else
constexpr bool BACKSLASH_PLAIN = false;
#endif

// What a name's character means to a shell, for the quoting below.
enum class ShellRole {
    plain,   // stands as it is, also inside double quotes
    special, // splits, expands or redirects: the name needs quotes
    escaped, // a control character, a line break or a byte that is not
             // UTF-8: only $'...' shows it on one line
};

// The code point of the valid UTF-8 sequence of `n` bytes at `name[i]`.
char32_t CodePoint(const std::string& name, std::size_t i, std::size_t n) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(name[i + k]); };
    char32_t cp = byte(0) & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (byte(k) & 0x3F);
    return cp;
}

// The role of the character of `n` bytes at `name[i]` (n == 0: a byte that
// is not UTF-8). A few characters matter only where a shell looks for them:
// '#' and '~' first in a word, '{' and '}' alone.
ShellRole RoleOf(const std::string& name, std::size_t i, std::size_t n) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (n == 0 || c < 0x20 || c == 0x7F)
        return ShellRole::escaped;
    if (n > 1) {
        // C1 controls would act on a terminal, the line and paragraph
        // separators split a line, and the bidirectional controls reorder
        // what follows them on screen, so that a name can show another.
        const char32_t cp = CodePoint(name, i, n);
        const bool c1 = cp >= 0x80 && cp <= 0x9F;
        const bool separator = cp == 0x2028 || cp == 0x2029;
        const bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F ||
                          (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        return c1 || separator || bidi ? ShellRole::escaped : ShellRole::plain;
    }
    switch (c) {
    case ' ':
    case '!':
    case '"':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '^':
    case '`':
    case '|':
        return ShellRole::special;
    case '\\':
        return BACKSLASH_PLAIN ? ShellRole::plain : ShellRole::special;
    case '#':
    case '~':
        return i == 0 ? ShellRole::special : ShellRole::plain;
    case '{':
    case '}':
        return name.size() == 1 ? ShellRole::special : ShellRole::plain;
    default:
        return ShellRole::plain;
    }
}

#ifndef _WIN32
// One byte inside $'...': the C letter where there is one, else octal.
void AppendEscape(std::string& out, unsigned char c) {
    out += '\\';
    if (c >= '\a' && c <= '\r') {
        out += "abtnvfr"[c - '\a'];
        return;
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "%03o", c);
    out += octal;
}

// Whether the ASCII character at `name[i]` may stand between double quotes
// in GNU ls's choice of them: letters, digits, a space, a single quote and
// a few signs that no shell expands, '#' and '~' only first.
bool DoubleQuotable(const std::string& name, std::size_t i) {
    const char c = name[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    if (c == '#' || c == '~')
        return i == 0;
    if (c == '\\')
        return BACKSLASH_PLAIN;
    return std::string_view(" %+,-./:@]_'").find(c) != std::string_view::npos;
}
#endif

// Characters no shell splits or expands wherever they stand in a name: most
// names hold nothing else and need no closer look. A table, since every
// reported name passes here.
constexpr bool AlwaysPlain(unsigned char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
#ifdef _WIN32
    // What cmd and PowerShell take as it is anywhere in a word. cmd quotes
    // a name with any other ASCII sign when it completes it (& ( ) [ ] { }
    // ^ = ; ! ' + , ` ~ and the space); PowerShell reads $ @ # ` specially.
    return alnum || c == '\\' || c == '/' || c == ':' || c == '.' || c == '_' || c == '-';
#else
    return alnum || c == '%' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' ||
           c == ':' || c == '@' || c == ']' || c == '_';
#endif
}

constexpr std::array<bool, 256> ALWAYS_PLAIN = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = AlwaysPlain(static_cast<unsigned char>(c));
    return table;
}();

bool AllPlain(const std::string& path) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
    bool plain = !path.empty();
    for (std::size_t i = 0; i < path.size(); ++i)
        plain &= ALWAYS_PLAIN[bytes[i]];
    return plain;
}

} // namespace

void AppendDisplayName(std::string& out, const std::string& path) {
    if (AllPlain(path))
        out += path;
    else
        out += DisplayName(path);
}

#ifdef _WIN32
namespace {

// A character no Windows name holds, or one that would break or reorder
// the line, as the editor shows it: \n, \t, \r, \xHH for the other
// controls and bytes that are not UTF-8, \uXXXX above ASCII.
void AppendWindowsEscape(std::string& out, const std::string& name, std::size_t i, std::size_t n) {
    char text[16];
    const auto c = static_cast<unsigned char>(name[i]);
    if (n == 1 && (c == '\n' || c == '\t' || c == '\r'))
        std::snprintf(text, sizeof text, "\\%c", c == '\n' ? 'n' : c == '\t' ? 't' : 'r');
    else if (n <= 1)
        std::snprintf(text, sizeof text, "\\x%02x", c);
    else
        std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(CodePoint(name, i, n)));
    out += text;
}

} // namespace

// As cmd completes a name and Explorer's "Copy as path" gives it: in double
// quotes when it holds a space or a sign a Windows shell reads. Inside
// them the C runtime's rules (CommandLineToArgvW) hold, so a program given
// the line reads the name back: a '"' (never in a Windows name, but in a
// name given on the command line) is \", and backslashes right before it
// or before the closing quote are doubled. What no Windows name can hold
// and no line can show is escaped as the editor shows it.
std::string DisplayName(const std::string& path) {
    if (path.empty())
        return "\"\"";
    bool quote = false;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = Utf8Length(path, i);
        quote = quote || RoleOf(path, i, n) == ShellRole::escaped ||
                (n == 1 && !ALWAYS_PLAIN[static_cast<unsigned char>(path[i])]);
        i += n ? n : 1;
    }
    if (!quote)
        return path;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = Utf8Length(path, i);
        const std::size_t step = n ? n : 1;
        if (path[i] == '\\') {
            ++backslashes;
            quoted += '\\';
        } else {
            if (path[i] == '"')
                quoted.append(backslashes + 1, '\\');
            backslashes = 0;
            if (RoleOf(path, i, n) == ShellRole::escaped)
                AppendWindowsEscape(quoted, path, i, n);
            else
                quoted.append(path, i, step);
        }
        i += step;
    }
    quoted.append(backslashes, '\\');
    return quoted + '"';
}
#else
std::string DisplayName(const std::string& path) {
    if (AllPlain(path))
        return path;
    if (path.empty())
        return "''";
    bool quote = false, escape = false, singleQuote = false, doubleQuotable = true;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = Utf8Length(path, i);
        const ShellRole role = RoleOf(path, i, n);
        quote = quote || role != ShellRole::plain;
        escape = escape || role == ShellRole::escaped;
        if (n == 1 && !DoubleQuotable(path, i))
            doubleQuotable = false;
        singleQuote = singleQuote || path[i] == '\'';
        i += n ? n : 1;
    }
    if (!quote)
        return path;
    // A name whose only awkward characters are spaces and single quotes
    // reads best in double quotes, as GNU ls shows it.
    if (singleQuote && doubleQuotable && !escape)
        return '"' + path + '"';
    std::string quoted = "'";
    bool afterEscapes = false;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t n = Utf8Length(path, i);
        const std::size_t step = n ? n : 1;
        if (RoleOf(path, i, n) == ShellRole::escaped) {
            // A run of them goes into one $'...' between the quoted parts.
            quoted += afterEscapes ? "" : "'$'";
            for (std::size_t k = 0; k < step; ++k)
                AppendEscape(quoted, static_cast<unsigned char>(path[i + k]));
            afterEscapes = true;
        } else {
            quoted += afterEscapes ? "''" : "";
            afterEscapes = false;
            if (path[i] == '\'')
                quoted += "'\\''";
            else
                quoted.append(path, i, step);
        }
        i += step;
    }
    // Closes the quotes, or the $'...' that ends the name.
    return quoted + "'";
}
#endif
