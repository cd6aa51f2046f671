// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorvelapp.h"

#include "quorveldlg.h"

#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>

CQuorvelApp::CQuorvelApp(int& argc, char** argv) : QApplication(argc, argv) {
#ifdef Q_OS_WIN
    // argv is in the ANSI code page, which has no letter for most names
    // (a Cyrillic name arrives as "?????"). Qt takes the same arguments,
    // those it left in argv, from the system's UTF-16 command line; file
    // access takes names as UTF-8.
    Q_UNUSED(argv);
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        m_arguments.push_back(arguments[i].toStdString());
#else
    // QApplication has taken its own options out of argv by now.
    for (int i = 1; i < argc; ++i)
        m_arguments.emplace_back(argv[i]);
#endif
    // The application name stays Qt's default: the executable's base name,
    // which titles every message box and keys the settings.
    setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
}

void CQuorvelApp::ParseCommandLine() {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Edits the side-button assignments of a radio codeplug."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("A codeplug (.rdt) or a button settings file (.dat) to open."),
        QStringLiteral("[file]"));
    parser.process(*this);
    if (parser.positionalArguments().isEmpty())
        return;
    // The parser has checked the options; the file's bytes come from argv:
    // the first operand, everything after "--" being one.
    bool operandsOnly = false;
    for (const std::string& argument : m_arguments) {
        if (!operandsOnly && argument == "--") {
            operandsOnly = true;
        } else if (operandsOnly || argument == "-" || !argument.starts_with('-')) {
            m_strFileToOpen = argument;
            return;
        }
    }
}

void CQuorvelApp::LoadQtTranslations() {
    // File choosers, the buttons of message boxes and context menus are
    // Qt's; they follow the system's language. A missing catalogue leaves
    // them in English, which is what an English system needs anyway.
    if (QLocale::system().language() == QLocale::English ||
        QLocale::system().language() == QLocale::C)
        return;
    if (m_qtTranslator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTranslator);
}

void CQuorvelApp::InitInstance() {
    ParseCommandLine();
    LoadQtTranslations();
    // Settings live under Olmivar/<application name>.
    setOrganizationName(QStringLiteral("Olmivar"));

    CQuorvelDlg dlg;
    if (!m_strFileToOpen.empty()) {
        // Run from the modal loop, once the window is on screen, so that a
        // message about the file has the window as its owner.
        QTimer::singleShot(0, &dlg, [&dlg, file = m_strFileToOpen] { dlg.OpenFile(file); });
    }
    dlg.DoModal();
}
