// The editor's one window: the codeplug name field and the four button
// selectors, the menus and the window menu, the commands with their file
// choosers, dropped files, the interface language and the remembered
// window settings. The document (the model's) holds the codeplug image and
// the choices; the dialog shows them and words each operation's outcome.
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

class CQuorvelDlg : public QDialog {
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

    void RefreshSelectors(bool bResetSelection);

    QComboBox* SelectorForSlot(int slot) const;
    const CCodeplugDocument& Document() const { return m_document; }
    // The codeplug last loaded or saved; empty until then.
    const std::string& CodeplugPath() const { return m_document.Path(); }

    // The model's operations on `path`, each shown as the editor shows it:
    // its messages, then the name field and the notice on success.
    void LoadCodeplug(const std::string& path);
    void SaveCodeplug(const std::string& path);
    void ApplyButtonsToCodeplug(const std::string& path);
    void LoadButtonSettings(const std::string& path);
    void SaveButtonSettings(const std::string& path);
    QWidget* GetDlgItem(int nID) const;
    // The menu bar now attached to the window.
    QMenuBar* GetMenu() const { return m_pAttachedMenu; }
    QMenu* GetSystemMenu() const { return m_pSystemMenu; }

    QIcon m_hIcon;
    Language m_language = Language::English;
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

    // The timed confirmation; returns once it has closed.
    void ShowNotice(const QString& text);
    // A modal box with one OK button and the exclamation icon.
    void ShowMessage(const QString& text);

    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Asks what to do with unsaved choices before they would be lost; false
    // when the user keeps them (or saving them failed).
    bool MaySetAsideChanges();
    // The title names the open codeplug and marks unsaved choices.
    void UpdateTitle();
    void OnSelectionChanged();
    // The File menu's recent codeplugs, kept in the settings profile.
    void RememberRecentCodeplug(const std::string& path);
    void FillRecentMenu(QMenu* pRecent);
    void OpenRecentCodeplug(const QString& path);
    // Shows a failed outcome as the editor reports it; true when it failed.
    bool ReportFailure(const Outcome& outcome);
    void ShowNotice(Notice notice);
    // The selectors follow the document's choices, and the other way round.
    void ShowChoices();
    void TakeChoices();
    void CreateControls();
    void SetMenu(QMenuBar* pMenu);
    void DetectSystemLanguage();
    void SetOnTop(bool bOnTop);
    // Places the outer rectangle's top-left corner.
    void MoveWindowTo(const QPoint& topLeft);
    void RunAboutBox();
    void ChooseAndRun(const FILE_CHOOSER& chooser,
                      void (CQuorvelDlg::*operation)(const std::string&));
    // The drop target under `point` (dialog coordinates): IDC_CODEPLUG_NAME,
    // IDC_TOP_SHORT, or 0.
    int DropTargetAt(const QPoint& point) const;
    bool AcceptDrag(QDropEvent* event) const;

    QVBoxLayout* m_pLayout = nullptr;
    QFrame* m_pClient = nullptr;
    QMenuBar* m_pAttachedMenu = nullptr;
    QMenu* m_pSystemMenu = nullptr;
    QHash<int, QWidget*> m_controls;
    CCodeplugDocument m_document;
};
