// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's fair twin for start-up time and memory: a plain Qt dialog
// with what the editor must have and nothing of its own logic: the ten
// controls (four drop-down lists of 34 entries, five labels, a name field),
// a menu bar of the same shape (File with five items and three separators,
// Language with two, "?" with one), the window icon from the same resource,
// and the window settings read at start and written at exit.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Olmivar"));
    Q_INIT_RESOURCE(quorvel);

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Twin"));
    dialog.setWindowIcon(QIcon(QStringLiteral(":/icons/quorvel.png")));

    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    const int x = settings.value(QStringLiteral("X")).toInt();
    const int y = settings.value(QStringLiteral("Y")).toInt();
    const int language = settings.value(QStringLiteral("Language")).toInt();
    const bool onTop = settings.value(QStringLiteral("OnTop")).toInt() != 0;

    auto* grid = new QGridLayout(&dialog);
    auto* bar = new QMenuBar(&dialog);
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Load Codeplug..."));
    file->addAction(QStringLiteral("Save Codeplug as..."));
    file->addSeparator();
    file->addAction(QStringLiteral("Apply Buttons Settings to Codeplug..."));
    file->addSeparator();
    file->addAction(QStringLiteral("Load Buttons Settings..."));
    file->addAction(QStringLiteral("Save Buttons Settings as..."));
    file->addSeparator();
    file->addAction(QStringLiteral("Exit"));
    QMenu* lang = bar->addMenu(QStringLiteral("Language"));
    lang->addAction(QStringLiteral("English"));
    lang->addAction(QStringLiteral("Italian"));
    bar->addMenu(QStringLiteral("?"))->addAction(QStringLiteral("Info..."));
    grid->setMenuBar(bar);

    auto* name = new QLabel;
    name->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    grid->addWidget(new QLabel(QStringLiteral("Codeplug")), 0, 0);
    grid->addWidget(name, 0, 1);
    for (int row = 1; row <= 4; ++row) {
        auto* combo = new QComboBox;
        for (int entry = 0; entry < 34; ++entry)
            combo->addItem(QStringLiteral("Function %1").arg(entry));
        combo->setCurrentIndex(0);
        grid->addWidget(new QLabel(QStringLiteral("Button %1").arg(row)), row, 0);
        grid->addWidget(combo, row, 1);
    }
    if (x > 0 && y > 0)
        dialog.move(x, y);
    dialog.show();
    dialog.exec();

    settings.setValue(QStringLiteral("X"), dialog.frameGeometry().left());
    settings.setValue(QStringLiteral("Y"), dialog.frameGeometry().top());
    settings.setValue(QStringLiteral("Language"), language);
    settings.setValue(QStringLiteral("OnTop"), onTop ? 1 : 0);
    return 0;
}
