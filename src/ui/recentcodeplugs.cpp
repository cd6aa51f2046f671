// SPDX-License-Identifier: GPL-3.0-or-later
#include "recentcodeplugs.h"

#include "fileaccess.h"
#include "filenames.h"
#include "windowsettings.h"

#include <QByteArray>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

const QString GROUP = QStringLiteral("RecentCodeplugs");
// Percent-encoded bytes. Earlier versions kept the paths as text under
// "Files", which loses bytes that are not UTF-8; such a list is read once
// and then replaced.
const QString ENTRY = QStringLiteral("Paths");
const QString TEXT_ENTRY = QStringLiteral("Files");

// Printable ASCII stays readable in the settings file.
const QByteArray KEPT = QByteArrayLiteral("/ !$&'()+,;=@[]^`{}~");

// Nothing is read while the settings file is not the editor's, and
// nothing kept while it cannot be saved either.
std::vector<std::string> Stored() {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    if (!settings)
        return {};
    settings->beginGroup(GROUP);
    std::vector<std::string> files;
    if (settings->contains(ENTRY)) {
        for (const QString& entry : settings->value(ENTRY).toStringList())
            files.push_back(QByteArray::fromPercentEncoding(entry.toLatin1()).toStdString());
    } else {
        for (const QString& entry : settings->value(TEXT_ENTRY).toStringList())
            files.push_back(entry.toStdString());
    }
    // A NUL cannot be in a path; such an entry was not written by us.
    std::erase_if(files, [](const std::string& file) {
        return file.empty() || file.find('\0') != std::string::npos;
    });
    return files;
}

void Store(const std::vector<std::string>& files) {
    QStringList entries;
    for (const std::string& file : files)
        entries << QString::fromLatin1(QByteArray::fromStdString(file).toPercentEncoding(KEPT));
    const std::unique_ptr<QSettings> settings = OpenSettingsToWrite();
    if (!settings)
        return;
    settings->beginGroup(GROUP);
    settings->setValue(ENTRY, entries);
    settings->remove(TEXT_ENTRY);
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

RecentCodeplugs::RecentCodeplugs(QMenu* fileMenu, QMenu* menu) : QObject(menu), m_menu(menu) {
    connect(fileMenu, &QMenu::aboutToShow, this, &RecentCodeplugs::Fill);
}

void RecentCodeplugs::Remember(const std::string& path) {
    const std::string file = AbsolutePath(path);
    std::vector<std::string> files = Stored();
    std::erase(files, file);
    files.insert(files.begin(), file);
    if (files.size() > std::size_t(COUNT))
        files.resize(COUNT);
    Store(files);
}

std::vector<std::string> RecentCodeplugs::Files() {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    const bool textOnly = settings && !settings->contains(GROUP + QLatin1Char('/') + ENTRY) &&
                          settings->contains(GROUP + QLatin1Char('/') + TEXT_ENTRY);
    const std::vector<std::string> stored = Stored();
    std::vector<std::string> files = stored;
    std::erase_if(files, [](const std::string& file) { return !IsFile(file); });
    if (files != stored || textOnly)
        Store(files);
    return files;
}

QStringList RecentCodeplugs::DisplayNames(const std::vector<std::string>& files) {
    QStringList fileNames;
    for (const std::string& file : files)
        fileNames << VisibleControls(DisplayPath(FileNameOf(file)));
    QStringList names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString& name = fileNames[qsizetype(i)];
        names << name;
        if (fileNames.count(name) > 1)
            names.back() += QStringLiteral(" (%1)").arg(QDir::toNativeSeparators(VisibleControls(
                DisplayPath(std::filesystem::path(files[i]).parent_path().string()))));
    }
    return names;
}

int RecentCodeplugs::EntryWidth(const QFontMetrics& metrics, const QScreen* screen) {
    // Room for a long name, never more than half the screen: a menu wider
    // than the screen hides its start or its end.
    const int wanted = 50 * metrics.averageCharWidth();
    return screen ? qMin(wanted, screen->availableGeometry().width() / 2) : wanted;
}

void RecentCodeplugs::Fill() {
    m_menu->clear();
    const std::vector<std::string> files = Files();
    QStringList names = DisplayNames(files);
    const QWidget* window = m_menu->parentWidget() ? m_menu->parentWidget()->window() : nullptr;
    const QScreen* screen =
        window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const int width = EntryWidth(m_menu->fontMetrics(), screen);
    for (QString& name : names)
        name = ElidedFileName(name, m_menu->fontMetrics(), width);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto index = qsizetype(i);
        // A name may hold '&': doubled, it shows as itself.
        QAction* item = m_menu->addAction(QStringLiteral("&%1 %2").arg(index + 1).arg(
            QString(names[index]).replace(QLatin1Char('&'), QLatin1String("&&"))));
        item->setObjectName(QStringLiteral("recentCodeplug%1").arg(index + 1));
        const QString shown = VisibleControls(DisplayPath(files[i]));
        item->setToolTip(shown);
        item->setStatusTip(shown);
        const std::string file = files[i];
        connect(
            item, &QAction::triggered, this, [this, file] { emit chosen(file); },
            Qt::QueuedConnection);
    }
    m_menu->setEnabled(!files.empty());
}
