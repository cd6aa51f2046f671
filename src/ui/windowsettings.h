// SPDX-License-Identifier: GPL-3.0-or-later
// The window's remembered values in the settings profile, group "Settings":
// the frame's top-left corner ("X", "Y"), the interface language
// ("Language", 0 English, 1 Italian) and the always-on-top state ("OnTop").
#pragma once

#include "catalogue.h"

#include <QPoint>

#include <optional>

struct WindowSettings {
    // Only a corner that lies on the primary screen is restored; otherwise
    // the window opens centred.
    std::optional<QPoint> position;
    Language language = Language::English;
    bool onTop = false;

    static WindowSettings Load();
    // Writes all four values; `framePosition` is the frame's corner now.
    // Without one (a window system that does not tell where the window is)
    // the stored corner stays as it was.
    void Save(const std::optional<QPoint>& framePosition) const;
};
