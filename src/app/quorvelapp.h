// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: names the settings root, follows the system's
// language in Qt's own texts, runs the editor window modally and lets the
// process end when it closes.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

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

    QString m_strFileToOpen;
    QTranslator m_qtTranslator;
};
