// SPDX-License-Identifier: GPL-3.0-or-later
#include "recentcodeplugs.h"

#include "windowsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include <algorithm>

namespace {

const QString GROUP = QStringLiteral("RecentCodeplugs");
const QString ENTRY = QStringLiteral("Files");

// Nothing is read or kept while the settings file is not the editor's.
QStringList Stored() {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    if (!settings)
        return {};
    settings->beginGroup(GROUP);
    return settings->value(ENTRY).toStringList();
}

void Store(const QStringList& files) {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    if (!settings)
        return;
    settings->beginGroup(GROUP);
    settings->setValue(ENTRY, files);
}

} // namespace

RecentCodeplugs::RecentCodeplugs(QMenu* fileMenu, QMenu* menu) : QObject(menu), m_menu(menu) {
    connect(fileMenu, &QMenu::aboutToShow, this, &RecentCodeplugs::Fill);
}

void RecentCodeplugs::Remember(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    QStringList files = Stored();
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > COUNT)
        files.removeLast();
    Store(files);
}

QStringList RecentCodeplugs::Files() {
    const QStringList stored = Stored();
    QStringList files = stored;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QString& file) { return !QFileInfo(file).isFile(); }),
                files.end());
    if (files != stored)
        Store(files);
    return files;
}

QStringList RecentCodeplugs::DisplayNames(const QStringList& files) {
    QStringList fileNames;
    for (const QString& file : files)
        fileNames << QFileInfo(file).fileName();
    QStringList names;
    for (qsizetype i = 0; i < files.size(); ++i) {
        names << fileNames[i];
        if (fileNames.count(fileNames[i]) > 1)
            names[i] += QStringLiteral(" (%1)").arg(
                QDir::toNativeSeparators(QFileInfo(files[i]).absolutePath()));
    }
    return names;
}

void RecentCodeplugs::Fill() {
    m_menu->clear();
    const QStringList files = Files();
    const QStringList names = DisplayNames(files);
    for (qsizetype i = 0; i < files.size(); ++i) {
        // A name may hold '&': doubled, it shows as itself.
        QAction* item = m_menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(
            QString(names[i]).replace(QLatin1Char('&'), QLatin1String("&&"))));
        item->setObjectName(QStringLiteral("recentCodeplug%1").arg(i + 1));
        item->setToolTip(files[i]);
        item->setStatusTip(files[i]);
        const QString file = files[i];
        connect(
            item, &QAction::triggered, this, [this, file] { emit chosen(file); },
            Qt::QueuedConnection);
    }
    m_menu->setEnabled(!files.isEmpty());
}
