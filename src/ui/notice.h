// SPDX-License-Identifier: GPL-3.0-or-later
// The timed notice: a small box with one line that confirms a finished
// operation and closes itself after a second.
#pragma once

#include "smallbox.h"

#include <QString>
#include <QTimer>

class QKeyEvent;
class QLabel;

// Its one static is named "noticeText".
class CTempDlg : public CSmallBox {
    Q_OBJECT
public:
    // Template IDD_NOTICE, in dialog units.
    static constexpr int TEMPLATE_W = 91;
    static constexpr int TEMPLATE_H = 30;

    static constexpr int NOTICE_PERIOD_MS = 1000;

    explicit CTempDlg(const QString& text, QWidget* owner = nullptr);
    ~CTempDlg() override;

    // Runs the box modally; returns Accepted for Enter, Rejected for Esc, a
    // close request or the end of its second.
    int DoModal();

public slots:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_strText;
    QLabel* m_pText = nullptr;
    QTimer m_closeTimer;
};
