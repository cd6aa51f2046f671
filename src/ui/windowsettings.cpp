// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowsettings.h"

#include "codeplug.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

const QString GROUP = QStringLiteral("Settings");

// A value as the 32 bits it was stored with; 0 when missing.
std::uint32_t GetProfileInt(const QSettings& settings, const char* entry) {
    bool ok = false;
    const qlonglong value = settings.value(QLatin1String(entry)).toLongLong(&ok);
    return ok ? static_cast<std::uint32_t>(value) : 0;
}

// The groups and keys the editor writes (here and in RecentCodeplugs), and
// the shape of each value as QSettings writes it.
enum class Shape {
    integer,   // a 32-bit number in decimal
    asciiList, // percent-encoded paths: printable ASCII
    textList,  // the older lists of paths as text: UTF-8 without controls
};
struct OwnKey {
    const char* group;
    const char* key;
    Shape shape;
};
constexpr OwnKey OWN_KEYS[] = {
    {"Settings", "X", Shape::integer},
    {"Settings", "Y", Shape::integer},
    {"Settings", "Language", Shape::integer},
    {"Settings", "OnTop", Shape::integer},
    {"RecentCodeplugs", "Paths", Shape::asciiList},
    {"RecentCodeplugs", "Files", Shape::textList},
};

bool HasShape(const QByteArray& value, Shape shape) {
    switch (shape) {
    case Shape::integer: {
        const QByteArray digits = value.startsWith('-') ? value.mid(1) : value;
        return !digits.isEmpty() && digits.size() <= 10 &&
               std::all_of(digits.begin(), digits.end(),
                           [](char c) { return '0' <= c && c <= '9'; });
    }
    case Shape::asciiList:
        return std::all_of(value.begin(), value.end(), [](char c) { return ' ' <= c && c <= '~'; });
    case Shape::textList: {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(value);
        return !utf8.hasError() && std::none_of(text.begin(), text.end(), [](QChar c) {
            return c.category() == QChar::Other_Control;
        });
    }
    }
    return false;
}

#ifndef Q_OS_WIN
// The folder QSettings keeps a scope's files in. It reads every file it may
// use as soon as it is made, so it is asked only about a name that has none.
QString SettingsFolder(QSettings::Scope scope) {
    const QString organization = QStringLiteral(".quorvel-no-such-organization");
    const QString application = QStringLiteral("none");
    const QSettings probe(QSettings::NativeFormat, scope, organization, application);
    const QString tail = QLatin1Char('/') + organization + QLatin1Char('/') + application;
    QString file = probe.fileName();
    const qsizetype at = file.lastIndexOf(tail);
    return at < 0 ? QString() : file.left(at);
}

// A link may lead to this file: empty, or the editor's own settings. Read
// without waiting and only if regular (CFile refuses the rest), and never
// more than settings can be.
bool HoldsSettings(const QString& file) {
    CFile opened;
    if (opened.Open(QFile::encodeName(file).toStdString(), CFile::Mode::read))
        return false;
    if (opened.GetLength() > std::uint64_t(MAX_SETTINGS_SIZE))
        return false;
    QByteArray bytes(qsizetype(opened.GetLength()), Qt::Uninitialized);
    std::size_t done = 0;
    if (opened.ReadAt(0, bytes.data(), std::size_t(bytes.size()), done) ||
        done != std::size_t(bytes.size()))
        return false;
    return IsOwnSettingsText(bytes);
}

// What keeps QSettings from reading `file` and writing it in place: it must
// be missing, a link to settings, or a regular file of settings size.
SettingsProblem::Kind ReadProblem(const QString& file) {
    const QFileInfo info(file);
    if (info.isSymLink())
        return info.isFile() && HoldsSettings(info.canonicalFilePath())
                   ? SettingsProblem::Kind::none
                   : SettingsProblem::Kind::unusable;
    if (!info.exists())
        return SettingsProblem::Kind::none;
    if (!info.isFile())
        return SettingsProblem::Kind::unusable;
    return info.size() > MAX_SETTINGS_SIZE ? SettingsProblem::Kind::tooLarge
                                           : SettingsProblem::Kind::none;
}

// The folder itself, or the nearest one above it that exists (QSettings
// makes the missing ones).
QString ExistingFolder(QString folder) {
    while (!QFileInfo::exists(folder) && !QDir(folder).isRoot())
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

// What keeps QSettings from saving `own`, the settings file it writes: it
// takes a lock file beside it, writes a temporary file beside the file (the
// link's target, for a link) and renames it over the file. A link where the
// lock goes is not Qt's lock: Qt would wait on it, or remove it as stale.
QString UnsavableFile(const QString& own) {
    const QString lock = own + QStringLiteral(".lock");
    if (QFileInfo(lock).isSymLink())
        return lock;
    const QFileInfo info(own);
    QStringList folders{info.absolutePath()};
    if (info.exists()) {
        if (!info.isWritable())
            return own;
        if (info.isSymLink())
            folders << QFileInfo(info.canonicalFilePath()).absolutePath();
    }
    for (const QString& folder : folders) {
        const QString existing = ExistingFolder(folder);
        if (!QFileInfo(existing).isWritable())
            return existing;
    }
    return {};
}

// The settings file the program writes (the user's), and the files QSettings
// reads as it is made: that one, the organization's, and the system's.
QString OwnSettingsFile() {
    const QString folder = SettingsFolder(QSettings::UserScope);
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".conf");
}
QStringList ReadSettingsFiles() {
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QStringList files;
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        const QString folder = SettingsFolder(scope);
        if (folder.isEmpty())
            continue;
        files << folder + QLatin1Char('/') + organization + QLatin1Char('/') + application +
                     QStringLiteral(".conf")
              << folder + QLatin1Char('/') + organization + QStringLiteral(".conf");
    }
    return files;
}
#endif

} // namespace

bool IsOwnSettingsText(const QByteArray& text) {
    QByteArray group; // none before the first header
    QSet<QByteArray> seen;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            group = line.mid(1, line.size() - 2);
            const bool known = std::any_of(std::begin(OWN_KEYS), std::end(OWN_KEYS),
                                           [&](const OwnKey& own) { return group == own.group; });
            if (!known || seen.contains('[' + group))
                return false;
            seen.insert('[' + group);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return false;
        const QByteArray key = line.left(equals);
        const auto own =
            std::find_if(std::begin(OWN_KEYS), std::end(OWN_KEYS),
                         [&](const OwnKey& k) { return group == k.group && key == k.key; });
        if (own == std::end(OWN_KEYS) || seen.contains(group + '/' + key) ||
            !HasShape(line.mid(equals + 1), own->shape))
            return false;
        seen.insert(group + '/' + key);
    }
    return true;
}

SettingsProblem CheckSettingsFiles() {
#ifdef Q_OS_WIN
    // The registry: nothing to open that could block or be something else.
    return {};
#else
    const QString own = OwnSettingsFile();
    // Qt reads a lock file it finds there to tell whether it is stale: a
    // FIFO would stop the editor. A link there is dealt with below.
    const QString lock = own + QStringLiteral(".lock");
    if (!own.isEmpty() && !QFileInfo(lock).isSymLink() && QFileInfo::exists(lock) &&
        !QFileInfo(lock).isFile())
        return {SettingsProblem::Kind::unusable, lock};
    for (const QString& file : ReadSettingsFiles()) {
        const SettingsProblem::Kind kind = ReadProblem(file);
        if (kind != SettingsProblem::Kind::none)
            return {kind, file};
    }
    if (own.isEmpty())
        return {};
    const QString unsavable = UnsavableFile(own);
    if (!unsavable.isEmpty())
        return {SettingsProblem::Kind::unsavable, unsavable};
    return {};
#endif
}

std::unique_ptr<QSettings> OpenSettings() {
    const SettingsProblem problem = CheckSettingsFiles();
    if (problem && problem.kind != SettingsProblem::Kind::unsavable)
        return nullptr;
    return std::make_unique<QSettings>();
}

std::unique_ptr<QSettings> OpenSettingsToWrite() {
    if (CheckSettingsFiles())
        return nullptr;
    return std::make_unique<QSettings>();
}

WindowSettings WindowSettings::Load() {
    WindowSettings loaded;
    loaded.problem = CheckSettingsFiles();
    if (loaded.problem && loaded.problem.kind != SettingsProblem::Kind::unsavable)
        return loaded;
    QSettings settings;
    settings.beginGroup(GROUP);
    const auto x = static_cast<std::int32_t>(GetProfileInt(settings, "X"));
    const auto y = static_cast<std::int32_t>(GetProfileInt(settings, "Y"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize();
    if (0 < x && x < screenSize.width() && 0 < y && y < screenSize.height())
        loaded.position = QPoint(x, y);
    loaded.language =
        GetProfileInt(settings, "Language") == 1 ? Language::Italian : Language::English;
    loaded.onTop = GetProfileInt(settings, "OnTop") != 0;
    return loaded;
}

SettingsProblem WindowSettings::Save(const std::optional<QPoint>& framePosition) const {
    const SettingsProblem problem = CheckSettingsFiles();
    if (problem)
        return problem;
    QSettings settings;
    // A failure to read the file stays the status too; only a write that
    // fails makes a status that was fine an access error.
    const QSettings::Status read = settings.status();
    settings.beginGroup(GROUP);
    if (framePosition) {
        settings.setValue(QStringLiteral("X"), framePosition->x());
        settings.setValue(QStringLiteral("Y"), framePosition->y());
    }
    settings.setValue(QStringLiteral("Language"), language == Language::English ? 0 : 1);
    settings.setValue(QStringLiteral("OnTop"), onTop ? 1 : 0);
    // What changed since the check at start (a folder made read-only while
    // the editor ran) shows only here.
    settings.sync();
    if (settings.status() != QSettings::AccessError)
        return {};
    if (read == QSettings::AccessError) {
        // Already an error when read: whether the write failed too shows
        // only in what the file now holds.
        const QSettings written;
        const int languageNow = written.value(GROUP + QStringLiteral("/Language"), -1).toInt();
        const int onTopNow = written.value(GROUP + QStringLiteral("/OnTop"), -1).toInt();
        if (languageNow == (language == Language::English ? 0 : 1) && onTopNow == (onTop ? 1 : 0))
            return {};
    }
    return {SettingsProblem::Kind::unsavable, settings.fileName()};
}
