// SPDX-License-Identifier: GPL-3.0-or-later
#include "filetexts.h"

#include <cstdio>

std::string FailureText(const Outcome& outcome, std::uint64_t expectedLength) {
    switch (outcome.failure) {
    case Failure::none:
        break;
    case Failure::open:
    case Failure::io:
        if (outcome.error.partlyWritten)
            return "partly written, the file now holds part of the new content and part of the "
                   "old: " +
                   outcome.error.SystemText();
        if (outcome.error.writtenNotFlushed)
            return "written, but not flushed to disk: " + outcome.error.SystemText();
        return outcome.error.SystemText();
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

std::string DisplayName(const std::string& path) {
    bool plain = !path.empty() && path.front() != '"';
    for (std::size_t i = 0; plain && i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        const std::size_t n = Utf8Length(path, i);
        plain = n != 0 && c >= 0x20 && c != 0x7F;
        i += n ? n : 1;
    }
    if (plain)
        return path;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        const std::size_t n = Utf8Length(path, i);
        if (n > 1) {
            quoted.append(path, i, n);
            i += n;
            continue;
        }
        ++i;
        switch (c) {
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        default:
            if (n == 0 || c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                quoted += escaped;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "\"";
}
