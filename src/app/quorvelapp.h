// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: names the settings root, follows the system's
// language in Qt's own texts, runs the editor window modally and lets the
// process end when it closes.
#pragma once

#include <QApplication>
#include <QTranslator>

#include <string>
#include <vector>

class CQuorvelApp : public QApplication {
    Q_OBJECT
public:
    CQuorvelApp(int& argc, char** argv);

    // Runs the editor until it closes.
    void InitInstance();

private:
    // Parses the command line: --help and --version end the process here.
    void ParseCommandLine();
    void LoadQtTranslations();

    // The arguments Qt left, as the bytes the system gave: a file name
    // that is not UTF-8 does not survive a QString. On Windows the system
    // gives UTF-16, kept here as UTF-8.
    std::vector<std::string> m_arguments;
    std::string m_strFileToOpen;
    QTranslator m_qtTranslator;
};
