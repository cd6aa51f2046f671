// SPDX-License-Identifier: GPL-3.0-or-later
#include "quorveldlg.h"

#include "aboutdlg.h"
#include "askfirst.h"
#include "batchapply.h"
#include "buttonpanel.h"
#include "fileaccess.h"
#include "filenames.h"
#include "maindialogtemplate.h"
#include "mainmenu.h"
#include "outcomeview.h"
#include "prompts.h"
#include "recentcodeplugs.h"
#include "selector.h"
#include "texts.h"
#include "titlebar.h"
#include "windowmenu.h"
#include "windowplacement.h"
#include "windowsettings.h"
#ifdef Q_OS_WIN
#include "winsystemmenu.h"
#endif

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <filesystem>
#include <system_error>

// The icon lives in this static library; naming its initialiser keeps the
// linker from dropping it.
static void InitResources() {
    Q_INIT_RESOURCE(quorvel);
}

namespace {

const QString CODEPLUG_FILTER = QStringLiteral("Codeplug Files (*.rdt)");
const QString SETTINGS_FILTER = QStringLiteral("DAT Files (*.dat)");
const FILE_CHOOSER SAVE_SETTINGS_CHOOSER = {
    QFileDialog::AcceptSave, QStringLiteral("dat"), {}, SETTINGS_FILTER, {}};

// What the user reads about settings that were not used or not saved, in
// the system's language (the interface language is one of those settings).
QString SettingsProblemText(const SettingsProblem& problem, Language language) {
    const QString file = QDir::toNativeSeparators(problem.file);
    switch (problem.kind) {
    case SettingsProblem::Kind::tooLarge:
        return LanguageText(TextId::settingsTooLarge, language).arg(file).arg(MAX_SETTINGS_SIZE);
    case SettingsProblem::Kind::unsavable:
        return LanguageText(TextId::settingsNotSaved, language).arg(file);
    case SettingsProblem::Kind::unusable:
    case SettingsProblem::Kind::none:
        break;
    }
    return LanguageText(TextId::settingsNotUsable, language).arg(file);
}

// On Windows a dialog window, as a dialog-based program's window is there:
// for a top-level window of type Qt::Window, Qt's Windows platform probes
// the graphics card through Direct3D before the window is made (to pick a
// screen for OpenGL windows), which under Wine starts its whole OpenGL
// stack (libLLVM, llvmpipe: about 100 MB). Elsewhere a main window, so that
// window managers treat it as one.
constexpr Qt::WindowFlags WINDOW_TYPE =
#ifdef Q_OS_WIN
    Qt::Dialog;
#else
    Qt::Window;
#endif

} // namespace

CQuorvelDlg::CQuorvelDlg(QWidget* parent)
    : QDialog(parent, WINDOW_TYPE | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_systemLanguage(QLocale::system().language() == QLocale::Italian ? Language::Italian
                                                                        : Language::English),
      m_panel(new ButtonPanel(this)), m_menu(new MainMenu(this)),
      m_windowMenu(new WindowMenu(this, m_systemLanguage)),
      m_recent(new RecentCodeplugs(m_menu->FileMenu(), m_menu->RecentMenu())) {
    InitResources();
    setWindowTitle(WindowTitle(QString()));
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (WindowSystemPlacesWindows()) {
        // No sizing border: the window keeps the template's size.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->setMenuBar(m_menu->Bar());
    } else {
        // Wayland: Qt's own title bar would offer Maximise; ours does not.
        // And a compositor may still maximise the window (a key of its own)
        // and then insists on its size: a window that cannot take it is a
        // protocol error that ends the program. So the window may grow, and
        // goes back to its own size at once (changeEvent).
        // Alone: Qt drops "frameless" while a hint asks for a title bar.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        m_titleBar = new TitleBar(this, m_systemLanguage);
        connect(m_titleBar, &TitleBar::menuRequested, m_windowMenu,
                [this](const QPoint& at) { m_windowMenu->popup(at); });
        layout->setSizeConstraint(QLayout::SetMinimumSize);
        layout->addWidget(m_titleBar);
        layout->addWidget(m_menu->Bar());
    }
    layout->addWidget(m_panel, 0, Qt::AlignLeft | Qt::AlignTop);
    ConnectCommands();
    Retranslate(true);
}

CQuorvelDlg::~CQuorvelDlg() = default;

void CQuorvelDlg::ConnectCommands() {
    // Each command runs once its menu has closed.
    const auto on = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, handler, Qt::QueuedConnection);
    };
    on(m_menu->loadCodeplug, &CQuorvelDlg::OnLoadCodeplug);
    on(m_menu->saveCodeplug, [this] { SaveCodeplug(CodeplugPath()); });
    on(m_menu->saveCodeplugAs, &CQuorvelDlg::OnSaveCodeplugAs);
    on(m_menu->applyButtons, &CQuorvelDlg::OnApplyButtons);
    on(m_menu->loadButtons, &CQuorvelDlg::OnLoadButtons);
    on(m_menu->saveButtonsAs, &CQuorvelDlg::OnSaveButtonsAs);
    on(m_menu->exit, &CQuorvelDlg::OnCancel);
    on(m_menu->english, [this] { SetLanguage(Language::English); });
    on(m_menu->italian, [this] { SetLanguage(Language::Italian); });
    on(m_menu->about, &CQuorvelDlg::OnAppInfo);
    connect(m_windowMenu, &WindowMenu::commandChosen, this, &CQuorvelDlg::OnSysCommand);
    connect(m_recent, &RecentCodeplugs::chosen, this, [this](const std::string& path) {
        if (MaySetAsideChanges())
            LoadCodeplug(path);
    });
    connect(m_panel, &ButtonPanel::choicesChanged, this, [this] {
        m_document.SetChoices(m_panel->Choices());
        UpdateTitle();
    });
}

int CQuorvelDlg::DoModal() {
    Create();
    return exec();
}

void CQuorvelDlg::Create() {
    OnInitDialog();
#ifdef Q_OS_WIN
    // The system's own window menu, where there is one, carries "On Top".
    WinSystemMenu::Attach(
        this, LanguageText(TextId::onTop, m_systemLanguage), [this] { return m_bOnTop; },
        [this](unsigned nID) { OnSysCommand(nID); });
#endif
    // Again, now that the menu bar is there: the panel takes the room the
    // screen leaves it.
    m_panel->LayOut();
    layout()->activate();
    PlaceBeforeShowing(this);
    connect(windowHandle(), &QWindow::screenChanged, m_panel, &ButtonPanel::LayOut);
    m_panel->Selector(Slot::TopShort)->setFocus();
}

void CQuorvelDlg::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/icons/quorvel.png")));
    const WindowSettings settings = WindowSettings::Load();
    // Placed for real once the window has its final size (Create).
    if (settings.position)
        move(*settings.position);
    m_language = settings.language;
    SetOnTop(settings.onTop);
    Retranslate(true);
    if (settings.problem) {
        // Once, over the window, as soon as it shows, so the user knows
        // before working. A box, not a line on standard error: started from a
        // menu, the editor has nobody reading that, and the user should know
        // why nothing is remembered.
        m_settingsProblemTold = true;
        const QString text = SettingsProblemText(settings.problem, m_systemLanguage);
        QMetaObject::invokeMethod(
            this, [this, text] { ShowMessage(this, text); }, Qt::QueuedConnection);
    }
}

void CQuorvelDlg::Retranslate(bool resetSelection) {
    // Told to screen readers: Qt's accessibility bridge gives the default
    // locale as the application's.
    QLocale::setDefault(LanguageLocale(m_language));
    setLocale(LanguageLocale(m_language));
    m_menu->Retranslate(m_language);
    m_panel->Retranslate(m_language, resetSelection);
}

void CQuorvelDlg::SetLanguage(Language language) {
    m_language = language;
    Retranslate();
}

void CQuorvelDlg::reject() {
    OnCancel();
}

void CQuorvelDlg::OnCancel() {
    if (!MayLeave())
        return;
    // A position the window system does not tell is never written.
    const SettingsProblem problem = WindowSettings{std::nullopt, m_language, m_bOnTop, {}}.Save(
        WindowSystemPlacesWindows() ? std::optional(frameGeometry().topLeft()) : std::nullopt);
    // Said at start already, unless it arose while the editor ran.
    if (problem && !m_settingsProblemTold) {
        m_settingsProblemTold = true;
        ShowMessage(this, SettingsProblemText(problem, m_systemLanguage));
    }
    QDialog::reject();
}

void CQuorvelDlg::OnSysCommand(unsigned nID) {
    switch (nID) {
    case SC_MAXIMIZE:
    case IDM_ABOUTBOX:
        OnAppInfo();
        break;
    case IDM_ONTOP:
        SetOnTop(!m_bOnTop);
        break;
    case SC_CLOSE:
        close();
        break;
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_RESTORE:
        showNormal();
        break;
    case SC_MOVE:
        if (QWindow* window = windowHandle())
            window->startSystemMove();
        break;
    default:
        // Size: the window has no sizing border.
        break;
    }
}

void CQuorvelDlg::SetOnTop(bool onTop) {
    m_bOnTop = onTop;
    m_windowMenu->SetOnTop(onTop);
    SetStaysOnTop(this, onTop);
}

void CQuorvelDlg::OnAppInfo() {
    if (Prompts::RecordAbout())
        return;
    CAboutDlg about(this);
    about.DoModal();
}

bool CQuorvelDlg::ChooseAndRun(const FILE_CHOOSER& chooser,
                               bool (CQuorvelDlg::*operation)(const std::string&)) {
    const std::optional<QString> chosen = Prompts::ChooseFile(this, chooser);
    return chosen && RunOnChosen(*chosen, operation);
}

bool CQuorvelDlg::RunOnChosen(const QString& chosen,
                              bool (CQuorvelDlg::*operation)(const std::string&)) {
    // The chooser gives text; the file is found by its bytes.
    const std::optional<std::string> path = ChosenPath(chosen);
    if (!path) {
        ShowMessage(this, LanguageText(TextId::ambiguousName, m_language).arg(chosen));
        return false;
    }
    return (this->*operation)(*path);
}

void CQuorvelDlg::OnLoadCodeplug() {
    if (MaySetAsideChanges())
        ChooseAndRun({QFileDialog::AcceptOpen, {}, {}, CODEPLUG_FILTER, {}},
                     &CQuorvelDlg::LoadCodeplug);
}

void CQuorvelDlg::OnSaveCodeplugAs() {
    ChooseAndRun({QFileDialog::AcceptSave,
                  QStringLiteral("rdt"),
                  DisplayPath(CodeplugPath()),
                  CODEPLUG_FILTER,
                  {}},
                 &CQuorvelDlg::SaveCodeplug);
}

void CQuorvelDlg::OnApplyButtons() {
    // Several codeplugs at once by the chooser's multiple selection; one
    // chosen is applied exactly as ever.
    const std::optional<QStringList> chosen = Prompts::ChooseFiles(
        this, {QFileDialog::AcceptOpen, QStringLiteral("rdt"), DisplayPath(CodeplugPath()),
               CODEPLUG_FILTER, LanguageText(TextId::applyTitle, m_systemLanguage)});
    if (!chosen)
        return;
    if (chosen->size() == 1)
        RunOnChosen(chosen->constFirst(), &CQuorvelDlg::ApplyButtonsToCodeplug);
    else
        ApplyToCodeplugs(this, m_document.Choices(), *chosen, m_language);
}

void CQuorvelDlg::OnLoadButtons() {
    ChooseAndRun({QFileDialog::AcceptOpen, {}, {}, SETTINGS_FILTER, {}},
                 &CQuorvelDlg::LoadButtonSettings);
}

void CQuorvelDlg::OnSaveButtonsAs() {
    ChooseAndRun(SAVE_SETTINGS_CHOOSER, &CQuorvelDlg::SaveButtonSettings);
}

void CQuorvelDlg::OpenFile(const std::string& file) {
    const std::string path = AbsolutePath(file);
    // Asked of file access: std::filesystem takes a narrow name on Windows
    // in the ANSI code page, not as the UTF-8 that names are kept in.
    FileInfo info;
    if (!QueryFile(path, info) && info.regular && info.size == BUTTON_SETTINGS_SIZE)
        LoadButtonSettings(path);
    else if (MaySetAsideChanges())
        LoadCodeplug(path);
}

void CQuorvelDlg::OnDropFiles(const std::string& file, ButtonPanel::DropTarget target) {
    if (file.empty())
        return;
    // The drag left the focus with its source (a file manager): a question
    // or a message about the drop needs it, so that the keys answer it and
    // a screen reader reads it.
    raise();
    activateWindow();
    if (target == ButtonPanel::DropTarget::codeplugName) {
        if (MaySetAsideChanges())
            LoadCodeplug(file);
    } else if (target == ButtonPanel::DropTarget::firstSelector) {
        LoadButtonSettings(file);
    }
}

bool CQuorvelDlg::LoadCodeplug(const std::string& path) {
    const Outcome outcome = m_document.LoadCodeplug(path);
    if (ReportFailure(this, outcome, m_language))
        return false;
    // Slot by slot in screen order, each unknown code with its own box.
    m_panel->ShowChoices(ButtonChoices());
    ButtonChoices shown;
    for (Slot slot : SLOT_ORDER) {
        if (outcome.unknownSlots[SlotIndex(slot)])
            ShowMessage(this, QString::fromUtf8(TEXT_FILE_DATA_ERROR));
        shown.SetRow(slot, m_document.Choices().Row(slot));
        m_panel->ShowChoices(shown);
    }
    ShowCodeplugDone(path, *outcome.notice);
    // Loaded all the same: the user may only be looking.
    if (!outcome.looksLikeCodeplug)
        WarnNotCodeplug(this, path, m_language);
    return true;
}

bool CQuorvelDlg::SaveCodeplug(const std::string& path) {
    const CodeplugSaveResult saved = SaveCodeplugAskingFirst(this, m_document, path, m_language);
    if (saved.reload)
        LoadCodeplug(CodeplugPath());
    if (!saved.outcome || ReportFailure(this, *saved.outcome, m_language))
        return false;
    ShowCodeplugDone(path, *saved.outcome->notice);
    return true;
}

void CQuorvelDlg::ShowCodeplugDone(const std::string& path, Notice notice) {
    m_panel->SetCodeplugName(DisplayPath(MakeFileTitle(path)));
    RecentCodeplugs::Remember(path);
    UpdateTitle();
    ShowNotice(this, notice, m_language);
}

bool CQuorvelDlg::ApplyButtonsToCodeplug(const std::string& path) {
    const std::optional<Outcome> outcome = ApplyAskingFirst(this, m_document, path, m_language);
    return outcome && ShowDone(*outcome);
}

bool CQuorvelDlg::LoadButtonSettings(const std::string& path) {
    const Outcome outcome = m_document.LoadButtonSettings(path);
    if (outcome.Ok()) {
        m_panel->ShowChoices(m_document.Choices());
        UpdateTitle();
    }
    return ShowDone(outcome);
}

bool CQuorvelDlg::SaveButtonSettings(const std::string& path) {
    return ShowDone(m_document.SaveButtonSettings(path));
}

bool CQuorvelDlg::ShowDone(const Outcome& outcome) {
    if (ReportFailure(this, outcome, m_language))
        return false;
    ShowNotice(this, *outcome.notice, m_language);
    return true;
}

void CQuorvelDlg::UpdateTitle() {
    const std::string& path = CodeplugPath();
    m_menu->SetCodeplugKnown(!path.empty());
    setWindowFilePath(DisplayPath(path));
    setWindowTitle(WindowTitle(VisibleControls(DisplayPath(MakeFileTitle(path)))));
    setWindowModified(m_document.IsModified());
}

bool CQuorvelDlg::MaySetAsideChanges() {
    if (!m_document.IsModified())
        return true;
    const auto answer = AskUnsaved(this, TextId::unsavedQuestion, m_language, CodeplugPath());
    if (answer == Prompts::UnsavedAnswer::save)
        return SaveCodeplug(CodeplugPath()) && !m_document.IsModified();
    return answer == Prompts::UnsavedAnswer::discard;
}

bool CQuorvelDlg::MayLeave() {
    if (!CodeplugPath().empty() || !m_document.ChoicesDifferFromSettings())
        return MaySetAsideChanges();
    const auto answer = AskUnsaved(this, TextId::unsavedButtonsQuestion, m_language);
    if (answer == Prompts::UnsavedAnswer::save)
        return ChooseAndRun(SAVE_SETTINGS_CHOOSER, &CQuorvelDlg::SaveButtonSettings);
    return answer == Prompts::UnsavedAnswer::discard;
}

void CQuorvelDlg::keyPressEvent(QKeyEvent* event) {
    // An accidental Enter must not close the editor.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
#ifdef Q_OS_WIN
    // With the system's menu the menu key comes back as a context menu event.
    if (!findChild<WinSystemMenu*>() &&
        m_windowMenu->PopupForKey(event, focusWidget() ? focusWidget() : this))
        return;
#else
    if (m_windowMenu->PopupForKey(event, focusWidget() ? focusWidget() : this))
        return;
#endif
    // F10 opens the menu bar's first menu, as on Windows and GTK; the arrows
    // then move in the menus.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
        m_menu->OpenFileMenu();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CQuorvelDlg::contextMenuEvent(QContextMenuEvent* event) {
#ifdef Q_OS_WIN
    if (WinSystemMenu::Popup(this, event->globalPos())) {
        event->accept();
        return;
    }
#endif
    m_windowMenu->popup(event->globalPos());
    event->accept();
}

void CQuorvelDlg::dragEnterEvent(QDragEnterEvent* event) {
    ButtonPanel::AnswerEnter(event);
}

void CQuorvelDlg::dragMoveEvent(QDragMoveEvent* event) {
    m_panel->AnswerDrag(event, this);
}

void CQuorvelDlg::dropEvent(QDropEvent* event) {
    const ButtonPanel::DropTarget target = m_panel->AnswerDrag(event, this);
    // The drag's source waits until the drop returns, so a question or a
    // notice shown from inside it would hold the source (a file manager)
    // until answered, and under Wine, which reads no more X events until
    // then, this window too. The file is opened once the drop is over.
    QMetaObject::invokeMethod(
        this, [this, file = ButtonPanel::DraggedFile(event), target] { OnDropFiles(file, target); },
        Qt::QueuedConnection);
}

void CQuorvelDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange &&
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        // The window cannot be maximised; the window system's request shows
        // the About box instead, once the state change is over. Full screen
        // is refused the same way, without the About box. On Wayland a
        // request comes twice: as Qt passes it to the compositor, and as the
        // compositor answers; it is one request, with one About box.
        const bool maximised = windowState() & Qt::WindowMaximized;
        const bool told = m_sizeImposed;
        // Until the window system confirms the change back, its size is the
        // one it insists on.
        m_sizeImposed = true;
        if (WindowSystemPlacesWindows()) {
            setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        } else {
            // A Wayland compositor hears the request to go back only once
            // the window has shown itself at the size it was given.
            m_restoreAfterPaint = true;
            update();
        }
        if (maximised && !told)
            QMetaObject::invokeMethod(
                this, [this] { OnSysCommand(SC_MAXIMIZE); }, Qt::QueuedConnection);
    } else if (event->type() == QEvent::WindowStateChange && event->spontaneous()) {
        m_sizeImposed = false;
    }
    QDialog::changeEvent(event);
}

void CQuorvelDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The frame is sent to the compositor as this paint ends.
    if (m_restoreAfterPaint) {
        m_restoreAfterPaint = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            },
            Qt::QueuedConnection);
    }
}

void CQuorvelDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Grown by a larger font while on screen: pulled back so that all of
    // it stays on its screen.
    if (isVisible() && WindowSystemPlacesWindows() && !event->spontaneous()) {
        const QRect frame = frameGeometry();
        const QPoint inside = KeptOnScreen(frame);
        if (inside != frame.topLeft())
            move(inside);
    }
}

bool CQuorvelDlg::event(QEvent* event) {
    const bool done = QDialog::event(event);
    // Where the layout only sets a minimum (Wayland), a smaller font must
    // shrink the window too.
    if (event->type() == QEvent::LayoutRequest && m_titleBar && !m_sizeImposed &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        resize(sizeHint());
    return done;
}
