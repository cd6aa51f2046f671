// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowsettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <cstdint>

namespace {

const QString GROUP = QStringLiteral("Settings");

// A value as the 32 bits it was stored with; 0 when missing.
std::uint32_t GetProfileInt(const QSettings& settings, const char* entry) {
    bool ok = false;
    const qlonglong value = settings.value(QLatin1String(entry)).toLongLong(&ok);
    return ok ? static_cast<std::uint32_t>(value) : 0;
}

} // namespace

WindowSettings WindowSettings::Load() {
    QSettings settings;
    settings.beginGroup(GROUP);
    WindowSettings loaded;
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
    QSettings settings;
    settings.beginGroup(GROUP);
    if (framePosition) {
        settings.setValue(QStringLiteral("X"), framePosition->x());
        settings.setValue(QStringLiteral("Y"), framePosition->y());
    }
    settings.setValue(QStringLiteral("Language"), language == Language::English ? 0 : 1);
    settings.setValue(QStringLiteral("OnTop"), onTop ? 1 : 0);
}
