// SPDX-License-Identifier: GPL-3.0-or-later
// `quorvel [FILE]`: the editor, opening FILE (a codeplug, or a 4-byte button
// settings file) once its window is up.
#include "quorvelapp.h"

int main(int argc, char** argv) {
    CQuorvelApp app(argc, argv);
    app.InitInstance();
    return 0;
}
