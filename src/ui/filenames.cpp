// SPDX-License-Identifier: GPL-3.0-or-later
#include "filenames.h"

#include <QByteArray>
#include <QDir>
#include <QFontMetrics>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QChar REPLACEMENT(0xFFFD);
const QChar ELLIPSIS(0x2026);

bool Exists(const fs::path& path) {
    std::error_code ec;
    // A dangling link is a name that exists all the same.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// `name` with each \xHH replaced by the byte HH; the same when it has none.
std::string DecodeEscapes(const std::string& name) {
    std::string bytes;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            bytes += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += name[i];
        }
    }
    return bytes;
}

// The length of the UTF-8 character `text` starts with, 0 when its first
// byte starts none (a stray byte, an overlong form, a surrogate, a cut one).
std::size_t Utf8CharLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

QString EscapedName(const std::string& name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8CharLength(std::string_view(name).substr(i));
        if (length == 0) {
            static const char hex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(name[i]);
            shown += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
            ++i;
        } else {
            shown.append(name, i, length);
            i += length;
        }
    }
    return QString::fromStdString(shown);
}

bool IsUtf8(const std::string& name) {
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8CharLength(std::string_view(name).substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QString DisplayPath(const std::string& path) {
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

std::optional<std::string> LocalFileOfUrl(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
#ifdef Q_OS_WIN
    // Windows names are UTF-16, so text loses nothing; Qt turns the URL's
    // "/C:/..." into a name with its drive.
    std::string path = QDir::toNativeSeparators(url.toLocalFile()).toStdString();
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
#else
    // The encoded form keeps bytes that are not UTF-8 as %HH.
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    std::string path = QByteArray::fromPercentEncoding(encoded).toStdString();
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        path = "//" + host.toStdString() + path;
    // A NUL would end the name early and open another file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
#endif
}

std::optional<std::string> ChosenPath(const QString& chosen) {
#ifdef Q_OS_WIN
    // Names there are UTF-16, so a chosen one is exactly one file; Qt's
    // chooser answers with forward slashes, and every other name the user
    // sees has the system's own.
    return QDir::toNativeSeparators(chosen).toStdString();
#endif
    const std::string typed = chosen.toStdString();
    if (!chosen.contains(REPLACEMENT) && !chosen.contains(QLatin1String("\\x")))
        return typed;
    // Name by name from the root: each one the file it can only stand for.
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= typed.size()) {
        const std::size_t end = std::min(typed.find('/', start), typed.size());
        if (end > start)
            names.push_back(typed.substr(start, end - start));
        start = end + 1;
    }
    fs::path resolved = typed.starts_with('/') ? fs::path("/") : fs::path();
    for (const std::string& name : names) {
        std::vector<std::string> candidates;
        const bool literal = Exists(resolved / name);
        if (literal)
            candidates.push_back(name);
        const QString shown = QString::fromStdString(name);
        if (shown.contains(REPLACEMENT)) {
            std::error_code ec;
            for (fs::directory_iterator it(resolved.empty() ? fs::path(".") : resolved, ec), end;
                 !ec && it != end; it.increment(ec)) {
                const std::string entry = it->path().filename().string();
                if (entry != name && DisplayPath(entry) == shown)
                    candidates.push_back(entry);
            }
        }
        if (!literal) {
            const std::string bytes = DecodeEscapes(name);
            if (bytes != name && Exists(resolved / bytes))
                candidates.push_back(bytes);
        }
        if (candidates.size() > 1)
            return std::nullopt;
        // A name no file has yet is meant as typed (a new file to save).
        resolved /= candidates.empty() ? name : candidates.front();
    }
    return resolved.string();
}

QString VisibleControls(const QString& name) {
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == '\n')
            shown += QLatin1String("\\n");
        else if (u == '\t')
            shown += QLatin1String("\\t");
        else if (u == '\r')
            shown += QLatin1String("\\r");
        else if (u < 0x20 || u == 0x7F)
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x85 || u == 0x2028 || u == 0x2029) // line breaks of their own
            shown += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    // A space at either end cannot be seen, and " a.rdt" would pass for
    // "a.rdt": such a name is shown between quotes.
    if (!shown.isEmpty() && (shown.front().isSpace() || shown.back().isSpace()))
        return QLatin1Char('"') + shown + QLatin1Char('"');
    return shown;
}

QString ElidedFileName(const QString& name, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    // An extension is the part after the last period, if short.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && name.size() - dot <= 8) {
        const QString extension = name.mid(dot);
        const int room = width - metrics.horizontalAdvance(extension);
        if (room >= metrics.horizontalAdvance(ELLIPSIS)) {
            const QString stem = metrics.elidedText(name.left(dot), Qt::ElideMiddle, room);
            if (!stem.isEmpty())
                return stem + extension;
        }
    }
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}
