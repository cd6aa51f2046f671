// The application object: names the settings root, runs the editor window
// modally and lets the process end when it closes.
#pragma once

#include <QApplication>

class CQuorvelApp : public QApplication {
    Q_OBJECT
public:
    CQuorvelApp(int& argc, char** argv);

    // Runs the editor; always false, as there is nothing left to run after it.
    bool InitInstance();
};
