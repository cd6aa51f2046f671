// The timed notice: a small box with one line that confirms a finished
// operation and closes itself after a second.
#pragma once

#include "dialogunits.h"

#include <QDialog>
#include <QHash>
#include <QString>

class QFrame;
class QKeyEvent;
class QLabel;
class QResizeEvent;
class QTimerEvent;

// Centres a secondary box over its owner, kept inside the owner's work area;
// a missing, hidden or minimised owner centres it in the work area instead.
void CenterBoxOverOwner(QWidget* box, QWidget* owner);

// Width in pixels of the sunken edge drawn around a box's client area.
inline constexpr int CLIENT_EDGE = 2;

class CTempDlg : public QDialog {
    Q_OBJECT
public:
    // Template IDD_NOTICE, in dialog units.
    static constexpr int IDD = 132;
    static constexpr int IDC_NOTICE_TEXT = 1023;
    static constexpr int TEMPLATE_W = 91;
    static constexpr int TEMPLATE_H = 30;

    // The one timer the notice starts, and its period.
    static constexpr int NOTICE_TIMER = 1;
    static constexpr int NOTICE_PERIOD_MS = 1000;

    explicit CTempDlg(const QString& text, QWidget* owner = nullptr);
    ~CTempDlg() override;

    // Runs the box modally; returns 0 when the timer ended it, IDOK for
    // Enter, IDCANCEL for Esc or a close request.
    int DoModal();

    // Starts a window timer known by nIDEvent; its ticks reach OnTimer.
    void SetTimer(int nIDEvent, int msElapse);

    QLabel* TextControl() const { return m_pText; }

    QString m_strText;

public slots:
    void accept() override;
    void reject() override;

protected:
    bool OnInitDialog();
    virtual void OnTimer(int nIDEvent);

    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void KillTimers();

    QFrame* m_pEdge = nullptr;
    QLabel* m_pText = nullptr;
    // Qt's timer ids mapped to the identifiers they were started with.
    QHash<int, int> m_timers;
};
