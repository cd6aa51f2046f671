// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowsettings.h"

#include "codeplug.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

const QString GROUP = QStringLiteral("Settings");

// A value as the 32 bits it was stored with; 0 when missing.
std::uint32_t GetProfileInt(const QSettings& settings, const char* entry) {
    bool ok = false;
    const qlonglong value = settings.value(QLatin1String(entry)).toLongLong(&ok);
    return ok ? static_cast<std::uint32_t>(value) : 0;
}

#ifndef Q_OS_WIN
// Far more than the few values the editor keeps.
constexpr std::uint64_t MAX_SETTINGS_SIZE = 64 * 1024;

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

// A regular file of text, short enough to be settings: a link may lead to
// it. Read without waiting and only if regular (CFile refuses the rest).
bool HoldsSettings(const QString& file) {
    CFile opened;
    if (opened.Open(QFile::encodeName(file).toStdString(), CFile::Mode::read))
        return false;
    if (opened.GetLength() > MAX_SETTINGS_SIZE)
        return false;
    std::vector<char> bytes(static_cast<std::size_t>(opened.GetLength()));
    std::size_t done = 0;
    if (opened.ReadAt(0, bytes.data(), bytes.size(), done) || done != bytes.size())
        return false;
    return std::find(bytes.begin(), bytes.end(), '\0') == bytes.end();
}

// Whether QSettings may open and replace `file`: missing, a regular file,
// or a link to a settings file.
bool Usable(const QString& file) {
    const QFileInfo info(file);
    if (info.isSymLink())
        return info.isFile() && HoldsSettings(info.canonicalFilePath());
    return !info.exists() || info.isFile();
}
#endif

} // namespace

QString UnusableSettingsFile() {
#ifdef Q_OS_WIN
    // The registry: nothing to open that could block or be something else.
    return {};
#else
    // The files QSettings reads as it is made (the program's own and the
    // organization's, the user's and the system's), and the lock file it
    // takes while it writes.
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QStringList files;
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        const QString folder = SettingsFolder(scope);
        if (folder.isEmpty())
            continue;
        const QString own =
            folder + QLatin1Char('/') + organization + QLatin1Char('/') + application + ".conf";
        files << own << folder + QLatin1Char('/') + organization + ".conf";
        if (scope == QSettings::UserScope)
            files << own + ".lock";
    }
    for (const QString& file : files) {
        if (!Usable(file))
            return file;
    }
    return {};
#endif
}

std::unique_ptr<QSettings> OpenSettings() {
    if (!UnusableSettingsFile().isEmpty())
        return nullptr;
    return std::make_unique<QSettings>();
}

WindowSettings WindowSettings::Load() {
    WindowSettings loaded;
    loaded.unusableFile = UnusableSettingsFile();
    if (!loaded.unusableFile.isEmpty())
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

void WindowSettings::Save(const std::optional<QPoint>& framePosition) const {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    if (!settings)
        return;
    settings->beginGroup(GROUP);
    if (framePosition) {
        settings->setValue(QStringLiteral("X"), framePosition->x());
        settings->setValue(QStringLiteral("Y"), framePosition->y());
    }
    settings->setValue(QStringLiteral("Language"), language == Language::English ? 0 : 1);
    settings->setValue(QStringLiteral("OnTop"), onTop ? 1 : 0);
}
