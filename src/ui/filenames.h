// SPDX-License-Identifier: GPL-3.0-or-later
// File names as the system gives them: bytes. A name is opened by its bytes
// and only ever shown as text; the text is never turned back into a path,
// because bytes that are not UTF-8 do not survive the trip.
#pragma once

#include <QString>

#include <optional>
#include <string>

class QFontMetrics;
class QUrl;

// The text shown for `path`: UTF-8 as it is, each byte that is not part of
// a UTF-8 character as U+FFFD, as GLib and the file managers built on it
// show such names.
QString DisplayPath(const std::string& path);

// The local file a dropped URL names, its bytes taken from the URL's
// percent-encoding; nothing for a URL that is not a local file.
std::optional<std::string> LocalFileOfUrl(const QUrl& url);

// Whether `name` is UTF-8 throughout. Qt skips a name that is not when it
// reads a folder, so its file chooser does not list it.
bool IsUtf8(const std::string& name);

// `name` as it is typed into a file chooser: UTF-8 as it is, each byte that
// is not part of a UTF-8 character as \xHH.
QString EscapedName(const std::string& name);

// The bytes of a name a file chooser gave as text. A name that is not
// UTF-8 reaches it as text with U+FFFD (as GLib shows it) or \xHH
// (EscapedName) in place of its bad bytes. With U+FFFD it stands for the
// one file of its folder that it shows, and for no file when several files
// there show the same (nothing is then returned). A name typed with \xHH
// for a byte that is not UTF-8 is taken as those bytes when no file has the
// name as typed.
std::optional<std::string> ChosenPath(const QString& chosen);

// A file name as one line: control characters shown as C escapes (\n, \t,
// \r, \xHH; the other line breaks as \uHHHH), as quorvel-cli shows them.
// Unicode's control pictures would read better, but common fonts lack them.
// A name that begins or ends with a space is shown between double quotes.
QString VisibleControls(const QString& name);

// `name` in at most `width` pixels of `metrics`: whole when it fits,
// otherwise cut in the middle with "…", the extension kept whole where the
// width allows.
QString ElidedFileName(const QString& name, const QFontMetrics& metrics, int width);
