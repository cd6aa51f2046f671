// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainmenu.h"

#include "texts.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction* NewAction(QWidget* window, const char* name, MenuKey key = MenuKey::none) {
    auto* action = new QAction(window);
    action->setObjectName(QString::fromUtf8(name));
    action->setShortcuts(MenuKeySequences(key));
    return action;
}

QMenu* NewMenu(QMenuBar* bar, const char* name) {
    QMenu* menu = bar->addMenu(QString());
    menu->setObjectName(QString::fromUtf8(name));
    return menu;
}

} // namespace

QList<QKeySequence> MenuKeySequences(MenuKey key) {
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    // What desktops without a key theme of their own (a bare X11 session)
    // lack; the keys the big Unix desktops use.
    QKeySequence unixFallback;
    switch (key) {
    case MenuKey::open:
        standard = QKeySequence::Open;
        break;
    case MenuKey::save:
        standard = QKeySequence::Save;
        break;
    case MenuKey::saveAs:
        standard = QKeySequence::SaveAs;
        unixFallback = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        break;
    case MenuKey::quit:
        standard = QKeySequence::Quit;
        unixFallback = QKeySequence(Qt::CTRL | Qt::Key_Q);
        break;
    case MenuKey::none:
        return {};
    }
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (keys.isEmpty() && !unixFallback.isEmpty())
        keys.append(unixFallback);
#endif
    return keys;
}

MainMenu::MainMenu(QWidget* window)
    : QObject(window), loadCodeplug(NewAction(window, "actionLoadCodeplug", MenuKey::open)),
      saveCodeplug(NewAction(window, "actionSaveCodeplug", MenuKey::save)),
      saveCodeplugAs(NewAction(window, "actionSaveCodeplugAs", MenuKey::saveAs)),
      applyButtons(NewAction(window, "actionApplyButtons")),
      loadButtons(NewAction(window, "actionLoadButtons")),
      saveButtonsAs(NewAction(window, "actionSaveButtonsAs")),
      exit(NewAction(window, "actionExit", MenuKey::quit)),
      english(NewAction(window, "actionEnglish")), italian(NewAction(window, "actionItalian")),
      about(NewAction(window, "actionAbout")), m_bar(new QMenuBar(window)),
      m_languageGroup(new QActionGroup(this)) {
    m_bar->setObjectName(QStringLiteral("menuBar"));
    // Only the popups carry mnemonics: Alt+letter belongs to the menu bar.
    m_file = NewMenu(m_bar, "menuFile");
    m_file->addActions({loadCodeplug, saveCodeplug, saveCodeplugAs});
    m_file->addSeparator();
    m_file->addAction(applyButtons);
    m_file->addSeparator();
    m_file->addActions({loadButtons, saveButtonsAs});
    m_file->addSeparator();
    m_recent = m_file->addMenu(QString());
    m_recent->setObjectName(QStringLiteral("recentCodeplugs"));
    m_file->addSeparator();
    m_file->addAction(exit);

    m_language = NewMenu(m_bar, "menuLanguage");
    for (QAction* action : {english, italian}) {
        action->setCheckable(true);
        m_languageGroup->addAction(action);
        m_language->addAction(action);
    }
    m_help = NewMenu(m_bar, "menuHelp");
    m_help->addAction(about);
    SetCodeplugKnown(false);
}

void MainMenu::Retranslate(Language language) {
    const std::pair<QAction*, TextId> texts[] = {
        {m_file->menuAction(), TextId::menuFile},
        {loadCodeplug, TextId::loadCodeplug},
        {saveCodeplug, TextId::saveCodeplug},
        {saveCodeplugAs, TextId::saveCodeplugAs},
        {applyButtons, TextId::applyButtons},
        {loadButtons, TextId::loadButtons},
        {saveButtonsAs, TextId::saveButtonsAs},
        {m_recent->menuAction(), TextId::recentMenu},
        {exit, TextId::exit},
        {m_language->menuAction(), TextId::menuLanguage},
        {english, TextId::english},
        {italian, TextId::italian},
        {m_help->menuAction(), TextId::menuHelp},
        {about, TextId::about},
    };
    for (const auto& [action, text] : texts)
        action->setText(LanguageText(text, language));
    SetLanguage(language);
}

void MainMenu::OpenFileMenu() {
    // As Alt+F does, by Alt+F itself: the bar then holds the keyboard focus
    // while its menus are open, so that a screen reader follows it from menu
    // to menu, and Escape gives the focus back where it was; the menu opens
    // with its first command current. A key event sent by the program goes
    // through the window's shortcuts first, as a typed one does.
    const QKeySequence mnemonic = QKeySequence::mnemonic(m_file->title());
    QWidget* const target = QApplication::focusWidget() ? QApplication::focusWidget() : m_bar;
    if (!mnemonic.isEmpty() && target->window() == m_bar->window()) {
        const QKeyCombination key = mnemonic[0];
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers(),
                        QKeySequence(key.key()).toString().toLower());
        QCoreApplication::sendEvent(target, &press);
        if (QApplication::activePopupWidget() == m_file)
            return;
    }
    m_bar->setActiveAction(m_file->menuAction());
}

void MainMenu::SetCodeplugKnown(bool known) {
    saveCodeplug->setEnabled(known);
    saveCodeplugAs->setEnabled(known);
}

void MainMenu::SetLanguage(Language language) {
    (language == Language::English ? english : italian)->setChecked(true);
}
