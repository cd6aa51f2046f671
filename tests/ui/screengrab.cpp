// SPDX-License-Identifier: GPL-3.0-or-later
// Saves the whole screen of the X display (PPM or PNG, by the name), for the
// tests that measure the editor's pixels.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: screengrab OUT.ppm|OUT.png\n");
        return 2;
    }
    const QImage image =
        app.primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB888);
    return !image.isNull() && image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
