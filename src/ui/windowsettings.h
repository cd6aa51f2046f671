// SPDX-License-Identifier: GPL-3.0-or-later
// The window's remembered values in the settings profile, group "Settings":
// the frame's top-left corner ("X", "Y"), the interface language
// ("Language", 0 English, 1 Italian) and the always-on-top state ("OnTop").
//
// Where the settings are files (everywhere but Windows, whose settings live
// in the registry), they are read and written only while each file Qt would
// touch is a regular file or missing, and a link only when it leads to a
// settings file: a FIFO, a device or a folder is never opened (opening a FIFO
// would stop the editor), and a link to a codeplug is never written through.
// Otherwise the defaults are used and nothing is written.
#pragma once

#include "catalogue.h"

#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

struct WindowSettings {
    // Only a corner that lies on the primary screen is restored; otherwise
    // the window opens centred.
    std::optional<QPoint> position;
    Language language = Language::English;
    bool onTop = false;
    // The settings file that was left alone, when one was: Load used the
    // defaults, and the user should hear why once.
    QString unusableFile;

    static WindowSettings Load();
    // Writes all four values; `framePosition` is the frame's corner now.
    // Without one (a window system that does not tell where the window is)
    // the stored corner stays as it was.
    void Save(const std::optional<QPoint>& framePosition) const;
};

// The file among those the settings would touch that is not the editor's to
// use; empty when all are (or when the settings are not files).
QString UnusableSettingsFile();
// The program's settings, or nothing when UnusableSettingsFile() names one.
std::unique_ptr<QSettings> OpenSettings();
