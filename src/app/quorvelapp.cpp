#include "quorvelapp.h"

#include "quorveldlg.h"

CQuorvelApp::CQuorvelApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The application name stays Qt's default: the executable's base name,
    // which titles every message box and keys the settings.
    setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
}

bool CQuorvelApp::InitInstance() {
    // Settings live under Olmivar/<application name>.
    setOrganizationName(QStringLiteral("Olmivar"));

    CQuorvelDlg dlg;
    dlg.DoModal();
    return false;
}
