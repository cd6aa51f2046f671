// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar and its commands, each one QAction made once. The window
// connects the actions to its handlers; Retranslate sets every text.
#pragma once

#include "catalogue.h"

#include <QKeySequence>
#include <QList>
#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

// The platform's standard keys for a command; where the platform has none
// for Save As or Quit on a Unix desktop, the keys the big desktops there use.
enum class MenuKey { none, open, save, saveAs, quit };
QList<QKeySequence> MenuKeySequences(MenuKey key);

class MainMenu : public QObject {
    Q_OBJECT
public:
    // The bar ("menuBar") and the actions belong to `window`.
    explicit MainMenu(QWidget* window);

    QMenuBar* Bar() const { return m_bar; }
    // The File menu's "Recent Codeplugs" popup, above Exit.
    QMenu* RecentMenu() const { return m_recent; }
    QMenu* FileMenu() const { return m_file; }

    void Retranslate(Language language);
    // Opens the File menu from the keyboard, as its mnemonic does (F10).
    void OpenFileMenu();
    // Saving needs a codeplug to save; the others are always there.
    void SetCodeplugKnown(bool known);
    void SetLanguage(Language language);

    QAction* const loadCodeplug;
    QAction* const saveCodeplug;
    QAction* const saveCodeplugAs;
    QAction* const applyButtons;
    QAction* const loadButtons;
    QAction* const saveButtonsAs;
    QAction* const exit;
    QAction* const english;
    QAction* const italian;
    QAction* const about;

private:
    QMenuBar* m_bar;
    QMenu* m_file;
    QMenu* m_language;
    QMenu* m_help;
    QMenu* m_recent;
    QActionGroup* m_languageGroup;
};
