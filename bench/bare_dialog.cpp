// The floor for the editor's start: a plain Qt dialog with the editor's ten
// controls (four drop-down lists of 34 entries, five labels, a name field),
// shown, then closed when the window system asks.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    auto* grid = new QGridLayout(&dialog);
    auto* nameLabel = new QLabel("Codeplug");
    auto* name = new QLabel;
    name->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(name, 0, 1);
    for (int row = 1; row <= 4; ++row) {
        auto* combo = new QComboBox;
        for (int entry = 0; entry < 34; ++entry)
            combo->addItem(QString("Function %1").arg(entry));
        combo->setCurrentIndex(0);
        grid->addWidget(new QLabel(QString("Button %1").arg(row)), row, 0);
        grid->addWidget(combo, row, 1);
    }
    dialog.show();
    return dialog.exec() == QDialog::Accepted ? 0 : 0;
}
