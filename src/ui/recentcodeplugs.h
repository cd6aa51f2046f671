// SPDX-License-Identifier: GPL-3.0-or-later
// The codeplugs last loaded or saved, newest first, kept in the settings
// profile apart from the window's values, and the File menu's list of them.
// Paths are kept as the bytes the system gave, percent-encoded where they
// are not plain ASCII, so that a name that is not UTF-8 reopens the file.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QFontMetrics;
class QMenu;
class QScreen;

class RecentCodeplugs : public QObject {
    Q_OBJECT
public:
    static constexpr int COUNT = 6;

    // Fills `menu` each time `fileMenu` opens: the list is read, and its
    // files looked at, only when someone may see it.
    RecentCodeplugs(QMenu* fileMenu, QMenu* menu);

    // Puts `path` first, once.
    static void Remember(const std::string& path);
    // The list as stored, files that are gone dropped from it for good.
    static std::vector<std::string> Files();
    // The entries' texts: the file name, and where another entry has the
    // same name, its folder too: "radio.rdt (/home/a/club)".
    static QStringList DisplayNames(const std::vector<std::string>& files);
    // The most an entry's text takes, in `metrics`, on `screen`; a longer
    // one is cut in the middle as the name field cuts it, and its tooltip
    // holds the whole path.
    static int EntryWidth(const QFontMetrics& metrics, const QScreen* screen);

signals:
    // An entry was chosen; sent once the menu has closed, as every command.
    void chosen(const std::string& path);

private:
    void Fill();

    QMenu* m_menu;
};
