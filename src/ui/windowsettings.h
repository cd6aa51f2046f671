// SPDX-License-Identifier: GPL-3.0-or-later
// The window's remembered values in the settings profile, group "Settings":
// the frame's top-left corner ("X", "Y"), the interface language
// ("Language", 0 English, 1 Italian) and the always-on-top state ("OnTop").
//
// Where the settings are files (everywhere but Windows, whose settings live
// in the registry), they are read only while each file Qt would touch is a
// regular file of settings size or missing, and a link only when it leads to
// this editor's own settings or to an empty file: a FIFO, a device or a
// folder is never opened (opening a FIFO would stop the editor), and a link
// to the user's notes or to a codeplug is never written through. Otherwise
// the defaults are used and nothing is written. Where they may be read but
// not saved (a read-only folder, a lock file that is a link), they are read
// and nothing is written. Either way the user is told once.
#pragma once

#include "catalogue.h"

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// Far more than the few values the editor keeps: a larger settings file is
// not the editor's, and is not read.
inline constexpr qint64 MAX_SETTINGS_SIZE = 64 * 1024;

// Why the settings are not used or not saved; `kind == none` when they are.
struct SettingsProblem {
    enum class Kind {
        none,
        unusable,  // not a regular file, or a link to something not ours
        tooLarge,  // larger than settings can be
        unsavable, // readable, but cannot be written (read-only, a lock link)
    };
    Kind kind = Kind::none;
    QString file; // the file or folder at fault

    explicit operator bool() const { return kind != Kind::none; }
};

struct WindowSettings {
    // Only a corner that lies on the primary screen is restored; otherwise
    // the window opens centred.
    std::optional<QPoint> position;
    Language language = Language::English;
    bool onTop = false;
    // What Load found wrong with the settings files, when anything: the user
    // should hear it once.
    SettingsProblem problem;

    static WindowSettings Load();
    // Writes all four values; `framePosition` is the frame's corner now.
    // Without one (a window system that does not tell where the window is)
    // the stored corner stays as it was. Tells why nothing was written.
    SettingsProblem Save(const std::optional<QPoint>& framePosition) const;
};

// What is wrong with the files the settings would touch, if anything (never
// anything where the settings are not files).
SettingsProblem CheckSettingsFiles();
// The program's settings to read, or nothing when they are unusable or too
// large.
std::unique_ptr<QSettings> OpenSettings();
// The same to change, or nothing when they cannot be saved either.
std::unique_ptr<QSettings> OpenSettingsToWrite();

// Whether `text` is settings as this editor writes them: only its groups
// and keys, each at most once, with values of the shape it writes.
bool IsOwnSettingsText(const QByteArray& text);
