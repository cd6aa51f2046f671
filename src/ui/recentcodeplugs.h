// SPDX-License-Identifier: GPL-3.0-or-later
// The codeplugs last loaded or saved, newest first, kept in the settings
// profile apart from the window's values, and the File menu's list of them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QMenu;

class RecentCodeplugs : public QObject {
    Q_OBJECT
public:
    static constexpr int COUNT = 6;

    // Fills `menu` each time `fileMenu` opens: the list is read, and its
    // files looked at, only when someone may see it.
    RecentCodeplugs(QMenu* fileMenu, QMenu* menu);

    // Puts `path` first, once.
    static void Remember(const QString& path);
    // The list as stored, files that are gone dropped from it for good.
    static QStringList Files();
    // The entries' texts: the file name, and where another entry has the
    // same name, its folder too: "radio.rdt (/home/a/club)".
    static QStringList DisplayNames(const QStringList& files);

signals:
    // An entry was chosen; sent once the menu has closed, as every command.
    void chosen(const QString& path);

private:
    void Fill();

    QMenu* m_menu;
};
