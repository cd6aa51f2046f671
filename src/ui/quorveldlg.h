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
#include <QUrl>

#include <string>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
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

    // A file named on the command line, loaded as a drop on its target would
    // load it: a file of exactly four bytes as button settings, anything
    // else as a codeplug.
    void OpenFile(const QString& file);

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

public slots:
    // Escape and every close request end the editor here.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool OnInitDialog();
    // Releases the menu, writes the window settings and ends the editor,
    // unless the user keeps unsaved choices.
    void OnCancel();

    // The menu bar's commands.
    void OnLoadCodeplug();
    void OnSaveCodeplug();
    void OnSaveCodeplugAs();
    void OnApplyButtons();
    void OnLoadButtons();
    void OnSaveButtonsAs();
    void OnExit();
    void OnLanguageEnglish();
    void OnLanguageItalian();
    void OnAppInfo();

    // The window menu's items and the window system's maximise request,
    // by their command values.
    void OnSysCommand(unsigned nID);
    void ToggleOnTop();
    // Brings an opening menu's check marks and enabled states up to date.
    void OnInitMenuPopup(QMenu* pPopupMenu);
    // `point` in the dialog's coordinates.
    void OnDropFiles(const QPoint& point, const QList<QUrl>& urls);

    void CreateControls();
    QWidget* Control(int nID) const;
    QLabel* CodeplugNameField() const;
    QComboBox* SelectorForSlot(int slot) const;
    // Refills the selectors, labels and menu bar in the current language.
    void RefreshSelectors(bool bResetSelection);
    // Puts `pMenu` (or no menu) on the window and connects its items.
    void AttachMenu(QMenuBar* pMenu);
    void ConnectMenuItems(QMenuBar* pMenu);
    void ConnectSysCommand(QAction* item);
    void DetectSystemLanguage();
    void SetOnTop(bool bOnTop);
    // Places the outer rectangle's top-left corner.
    void MoveWindowTo(const QPoint& topLeft);
    void SaveWindowSettings();
    void RestoreWindowSettings();
    void RunAboutBox();
    void ChooseAndRun(const FILE_CHOOSER& chooser,
                      void (CQuorvelDlg::*operation)(const std::string&));
    // The drop target under `point` (dialog coordinates): IDC_CODEPLUG_NAME,
    // IDC_TOP_SHORT, or 0.
    int DropTargetAt(const QPoint& point) const;
    bool AcceptDrag(QDropEvent* event) const;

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
    // What a codeplug loaded or saved under `path` shows: its name, the
    // recent list, the title, then the notice.
    void ShowCodeplugDone(const std::string& path, Notice notice);
    // The timed confirmation; returns once it has closed.
    void ShowNotice(Notice notice);
    // A modal box with one OK button and the exclamation icon.
    void ShowMessage(const QString& text);
    // The selectors follow the document's choices, and the other way round.
    void ShowChoices();
    void TakeChoices();

    QIcon m_hIcon;
    Language m_language = Language::English;
    bool m_bItalianSystem = false;
    QMenuBar* m_pMenu = nullptr; // owned; replaced by RefreshSelectors
    bool m_bOnTop = false;
    QComboBox* m_comboTopShort = nullptr;
    QComboBox* m_comboBottomShort = nullptr;
    QComboBox* m_comboTopLong = nullptr;
    QComboBox* m_comboBottomLong = nullptr;

    QVBoxLayout* m_pLayout = nullptr;
    QFrame* m_pClient = nullptr;
    QMenu* m_pSystemMenu = nullptr;
    QHash<int, QWidget*> m_controls;
    CCodeplugDocument m_document;
};
