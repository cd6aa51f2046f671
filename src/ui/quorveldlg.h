// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's one window. It coordinates: the button panel shows the
// document's choices, the main menu and the window menu run the commands,
// the model's document does the work, and the dialog words each operation's
// outcome and guards unsaved choices.
#pragma once

#include "buttonpanel.h"
#include "codeplug.h"

#include <QDialog>

#include <string>

class MainMenu;
class RecentCodeplugs;
class TitleBar;
class WindowMenu;
struct FILE_CHOOSER;

class CQuorvelDlg : public QDialog {
    Q_OBJECT
public:
    explicit CQuorvelDlg(QWidget* parent = nullptr);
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
    void OpenFile(const std::string& file);

    const CCodeplugDocument& Document() const { return m_document; }
    // The codeplug last loaded or saved; empty until then.
    const std::string& CodeplugPath() const { return m_document.Path(); }

    // The model's operations on `path`, each shown as the editor shows it:
    // its messages, then the name field and the notice on success. Each
    // returns whether it succeeded. Before a save overwrites a codeplug
    // another program changed, or an apply or a save a file that does not
    // look like a codeplug, the user is asked.
    bool LoadCodeplug(const std::string& path);
    bool SaveCodeplug(const std::string& path);
    bool ApplyButtonsToCodeplug(const std::string& path);
    bool LoadButtonSettings(const std::string& path);
    bool SaveButtonSettings(const std::string& path);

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
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnInitDialog();
    // Writes the window settings and ends the editor, unless the user keeps
    // unsaved choices.
    void OnCancel();
    void ConnectCommands();
    // Every text of the window in the current language.
    // Sets every text in the interface language; with `resetSelection` the
    // selectors start on their first entry.
    void Retranslate(bool resetSelection = false);

    // The menu bar's commands.
    void OnLoadCodeplug();
    void OnSaveCodeplugAs();
    void OnApplyButtons();
    void OnLoadButtons();
    void OnSaveButtonsAs();
    void SetLanguage(Language language);
    void OnAppInfo();

    // The window menu's items and the window system's maximise request,
    // by their command values.
    void OnSysCommand(unsigned nID);
    void SetOnTop(bool onTop);
    // A file dropped on a target.
    void OnDropFiles(const std::string& file, ButtonPanel::DropTarget target);

    // Runs `operation` on the file chosen; false when cancelled or failed.
    bool ChooseAndRun(const FILE_CHOOSER& chooser,
                      bool (CQuorvelDlg::*operation)(const std::string&));
    // Runs `operation` on the file the chooser's text `chosen` stands for.
    bool RunOnChosen(const QString& chosen, bool (CQuorvelDlg::*operation)(const std::string&));
    // Asks what to do with unsaved choices before they would be lost; false
    // when the user keeps them (or saving them failed).
    bool MaySetAsideChanges();
    // The same when leaving: without a codeplug, choices made since the
    // start or the last settings file are offered to a settings file.
    bool MayLeave();
    // The title names the open codeplug and marks unsaved choices; the
    // commands that need a codeplug follow it.
    void UpdateTitle();
    // What a codeplug loaded or saved under `path` shows: its name, the
    // recent list, the title, then the notice.
    void ShowCodeplugDone(const std::string& path, Notice notice);
    // A failure's messages or the success's notice; true on success.
    bool ShowDone(const Outcome& outcome);

    Language m_language = Language::English;
    // Decided once at start; titles the window menu and the apply chooser.
    Language m_systemLanguage = Language::English;
    bool m_bOnTop = false;
    // Whether the user has heard why the settings are not used or not saved.
    bool m_settingsProblemTold = false;
    ButtonPanel* m_panel;
    MainMenu* m_menu;
    WindowMenu* m_windowMenu;
    RecentCodeplugs* m_recent;
    // Only where the window system leaves the title bar to Qt (Wayland).
    TitleBar* m_titleBar = nullptr;
    // A maximised or full-screen state was refused, and the window system
    // has not yet confirmed the change back: until then a Wayland window
    // must keep the size the compositor gave it.
    bool m_sizeImposed = false;
    // Wayland: the refused state is left once the window has been painted
    // at the compositor's size.
    bool m_restoreAfterPaint = false;
    CCodeplugDocument m_document;
};
