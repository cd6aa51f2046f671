// The editor's one window: the codeplug name field and the four button
// selectors, the menus and the window menu, the commands with their file
// choosers, dropped files, the interface language and the remembered
// window settings. It also serves the codeplug operations their view.
#pragma once

#include "codeplug.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSize>
#include <QUrl>

#include <string>

class QComboBox;
class QFrame;
class QMenu;
class QMenuBar;
class QVBoxLayout;
struct FILE_CHOOSER;

// The size limits the window system asks the window for.
struct MINMAXINFO {
    QSize ptMinTrackSize; // outer size, pixels
};

class CQuorvelDlg : public QDialog, public CButtonEditor {
    Q_OBJECT
public:
    explicit CQuorvelDlg(QWidget* pParent = nullptr);
    ~CQuorvelDlg() override;

    // Initialises the window, runs it modally and returns its result once it
    // has ended.
    int DoModal();
    // What happens between creating the window and showing it: OnInitDialog,
    // then centring on the primary screen unless the window was placed.
    void Create();

    // Entry points of the menus, the window menu and dropped files. Each runs
    // under the guard that reports a file failure and lets the editor go on.
    void OnCommand(int nID);
    void OnSysCommand(unsigned nID);
    // `point` in the dialog's coordinates.
    void OnDropFiles(const QPoint& point, const QList<QUrl>& urls);
    // A file named on the command line, loaded as a drop on its target would
    // load it: a file of exactly four bytes as button settings, anything
    // else as a codeplug.
    void OpenFile(const QString& file);

    void OnGetMinMaxInfo(MINMAXINFO* pInfo);
    void RefreshSelectors(bool bResetSelection);

    QComboBox* SelectorForSlot(int slot) const;
    QWidget* GetDlgItem(int nID) const;
    // The menu bar now attached to the window.
    QMenuBar* GetMenu() const { return m_pAttachedMenu; }
    QMenu* GetSystemMenu() const { return m_pSystemMenu; }

    QIcon m_hIcon;
    int m_nLanguage = 0; // 0 English, 1 Italian
    bool m_bItalianSystem = false;
    QMenuBar* m_pMenu = nullptr; // owned; replaced by RefreshSelectors
    bool m_bOnTop = false;
    QComboBox* m_comboTopShort = nullptr;
    QComboBox* m_comboBottomShort = nullptr;
    QComboBox* m_comboTopLong = nullptr;
    QComboBox* m_comboBottomLong = nullptr;

public slots:
    // Escape and every close request end the editor here.
    void reject() override;

protected:
    virtual bool OnInitDialog();
    virtual void OnCancel();

    void OnExit();
    void OnAppInfo();
    void OnLoadCodeplug();
    void OnSaveCodeplug();
    void OnSaveCodeplugAs();
    void OnApplyButtons();
    void OnLoadButtons();
    void OnSaveButtonsAs();
    void OnLanguageEnglish();
    void OnLanguageItalian();
    void OnInitMenuPopup(QMenu* pPopupMenu);
    void ToggleOnTop();

    void SaveWindowSettings();
    void RestoreWindowSettings();

    // View services of the codeplug operations.
    int GetSelectorPosition(int slot) const override;
    void SetSelectorPosition(int slot, int position) override;
    int GetSelectorCount(int slot) const override;
    void SetCodeplugName(const std::string& text) override;
    void ShowNotice(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    int GetLanguage() const override;

    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    template <class Handler> void Guarded(Handler&& handler);
    void CreateControls();
    void SetMenu(QMenuBar* pMenu);
    void DetectSystemLanguage();
    void SetOnTop(bool bOnTop);
    // Places the outer rectangle's top-left corner.
    void MoveWindowTo(const QPoint& topLeft);
    void RunAboutBox();
    void ChooseAndRun(const FILE_CHOOSER& chooser,
                      void (CButtonEditor::*operation)(const std::string&));
    void ApplyMinTrackSize();
    // The drop target under `point` (dialog coordinates): IDC_CODEPLUG_NAME,
    // IDC_TOP_SHORT, or 0.
    int DropTargetAt(const QPoint& point) const;
    bool AcceptDrag(QDropEvent* event) const;

    QVBoxLayout* m_pLayout = nullptr;
    QFrame* m_pClient = nullptr;
    QMenuBar* m_pAttachedMenu = nullptr;
    QMenu* m_pSystemMenu = nullptr;
    QHash<int, QWidget*> m_controls;
};
