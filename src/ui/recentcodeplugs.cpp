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

namespace {

const QString GROUP = QStringLiteral("RecentCodeplugs");
// Percent-encoded bytes. Earlier versions kept the paths as text under
// "Files", which loses bytes that are not UTF-8; such a list is read once
// and then replaced. Windows names are UTF-16, which text keeps whole: there
// the list is text under "Files", as regedit shows it, and a percent-encoded
// list that an earlier version kept is read once and then replaced.
const QString ENCODED_ENTRY = QStringLiteral("Paths");
const QString TEXT_ENTRY = QStringLiteral("Files");
#ifdef Q_OS_WIN
const QString ENTRY = TEXT_ENTRY;
const QString OLD_ENTRY = ENCODED_ENTRY;
#else
const QString ENTRY = ENCODED_ENTRY;
const QString OLD_ENTRY = TEXT_ENTRY;
#endif

// Printable ASCII stays readable in the settings file.
const QByteArray KEPT = QByteArrayLiteral("/ !$&'()+,;=@[]^`{}~");

std::string FromEncoded(const QString& entry) {
    return QByteArray::fromPercentEncoding(entry.toLatin1()).toStdString();
}

std::string FromText(const QString& entry) {
    return entry.toStdString();
}

QString ToStored(const std::string& file) {
#ifdef Q_OS_WIN
    return QString::fromStdString(file);
#else
    return QString::fromLatin1(QByteArray::fromStdString(file).toPercentEncoding(KEPT));
#endif
}

// Nothing is read while the settings file is not the editor's, and
// nothing kept while it cannot be saved either.
std::vector<std::string> Stored() {
    const std::unique_ptr<QSettings> settings = OpenSettings();
    if (!settings)
        return {};
    settings->beginGroup(GROUP);
    // The list as this version keeps it, else as an earlier one did.
    const QString& entry = settings->contains(ENTRY) ? ENTRY : OLD_ENTRY;
    const auto decode = entry == ENCODED_ENTRY ? FromEncoded : FromText;
    std::vector<std::string> files;
    for (const QString& stored : settings->value(entry).toStringList())
        files.push_back(decode(stored));
    // A NUL cannot be in a path; such an entry was not written by us.
    std::erase_if(files, [](const std::string& file) {
        return file.empty() || file.find('\0') != std::string::npos;
    });
    return files;
}

void Store(const std::vector<std::string>& files) {
    QStringList entries;
    for (const std::string& file : files)
        entries << ToStored(file);
    const std::unique_ptr<QSettings> settings = OpenSettingsToWrite();
    if (!settings)
        return;
    settings->beginGroup(GROUP);
    settings->setValue(ENTRY, entries);
    settings->remove(OLD_ENTRY);
}

// Asked of file access: std::filesystem takes a narrow name on Windows in
// the ANSI code page, not as the UTF-8 that names are kept in.
bool IsFile(const std::string& path) {
    FileInfo info;
    return !QueryFile(path, info) && info.regular;
}

// Where the last name of `path` starts.
std::size_t NameStart(const std::string& path) {
#ifdef Q_OS_WIN
    const std::size_t separator = path.find_last_of("\\/");
#else
    const std::size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? 0 : separator + 1;
}

std::string FileNameOf(const std::string& path) {
    return path.substr(NameStart(path));
}

// The folder of `path`, with its separator where it is a root ("/", "C:\\").
std::string FolderOf(const std::string& path) {
    const std::size_t start = NameStart(path);
    if (start == 0)
        return {};
    std::string folder = path.substr(0, start - 1);
    if (folder.empty() || folder.back() == ':')
        folder += path[start - 1];
    return folder;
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
    const bool oldOnly = settings && !settings->contains(GROUP + QLatin1Char('/') + ENTRY) &&
                         settings->contains(GROUP + QLatin1Char('/') + OLD_ENTRY);
    const std::vector<std::string> stored = Stored();
    std::vector<std::string> files = stored;
    std::erase_if(files, [](const std::string& file) { return !IsFile(file); });
    if (files != stored || oldOnly)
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
            names.back() += QStringLiteral(" (%1)").arg(
                QDir::toNativeSeparators(VisibleControls(DisplayPath(FolderOf(files[i])))));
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
