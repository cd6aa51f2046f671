#include "quorveldlg.h"

#include "aboutdlg.h"
#include "buttonpanel.h"
#include "dialogseam.h"
#include "maindialog.h"
#include "mainmenu.h"
#include "recentcodeplugs.h"
#include "selector.h"
#include "tempdlg.h"
#include "texts.h"
#include "windowmenu.h"
#include "windowplacement.h"
#include "windowsettings.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QVBoxLayout>
#include <QWindow>

// The icon lives in this static library; naming its initialiser keeps the
// linker from dropping it.
static void InitResources() {
    Q_INIT_RESOURCE(quorvel);
}

namespace {

const QString CODEPLUG_FILTER = QStringLiteral("Codeplug Files (*.rdt)");
const QString SETTINGS_FILTER = QStringLiteral("DAT Files (*.dat)");

// Only the first local file of a drop counts.
QString FirstLocalFile(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString DisplayPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

CQuorvelDlg::CQuorvelDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_systemLanguage(QLocale::system().language() == QLocale::Italian ? Language::Italian
                                                                        : Language::English),
      m_panel(new ButtonPanel(this)), m_menu(new MainMenu(this)),
      m_windowMenu(new WindowMenu(this, m_systemLanguage)),
      m_recent(new RecentCodeplugs(m_menu->FileMenu(), m_menu->RecentMenu())) {
    InitResources();
    setWindowTitle(QString::fromUtf8(IDD_MAIN_TEMPLATE.pszCaption));
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // No sizing border: the window keeps the template's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setMenuBar(m_menu->Bar());
    layout->addWidget(m_panel);
    ConnectCommands();
    Retranslate();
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
    connect(m_recent, &RecentCodeplugs::chosen, this, [this](const QString& path) {
        if (MaySetAsideChanges())
            LoadCodeplug(LocalPath(path));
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
    layout()->activate();
    // Where the window system tells the frame's width at once, it counts.
    if (!windowHandle())
        create();
    // A remembered place is pulled back so the whole window is on a screen;
    // otherwise the window is centred. Both are done again once the window
    // system has framed the window and its frame's size is known.
    const bool placed = testAttribute(Qt::WA_Moved);
    const QPoint requested = pos();
    const auto place = [placed, requested](const QSize& frame) {
        return placed ? KeptOnScreen(QRect(requested, frame)) : CentredOnPrimary(frame);
    };
    const QPoint topLeft = place(frameGeometry().size());
    move(topLeft);
    // The point is the frame's corner, also before the window system has
    // told us how wide the frame is.
    windowHandle()->setFramePosition(topLeft);
    PlaceAgainWhenFramed(this, place);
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
    Retranslate();
    m_panel->Retranslate(m_language, true);
}

void CQuorvelDlg::Retranslate() {
    m_menu->Retranslate(m_language);
    m_panel->Retranslate(m_language, false);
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
    WindowSettings{std::nullopt, m_language, m_bOnTop}.Save(frameGeometry().topLeft());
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
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (QWindow* window = windowHandle()) {
        // Tell the window system alone, so the window is not hidden and
        // created again.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void CQuorvelDlg::OnAppInfo() {
    if (DialogSeam::RecordAbout())
        return;
    CAboutDlg about(this);
    about.DoModal();
}

bool CQuorvelDlg::ChooseAndRun(const FILE_CHOOSER& chooser,
                               bool (CQuorvelDlg::*operation)(const std::string&)) {
    const std::optional<QString> path = DialogSeam::ChooseFile(this, chooser);
    return path && (this->*operation)(LocalPath(*path));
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
    ChooseAndRun({QFileDialog::AcceptOpen, QStringLiteral("rdt"), DisplayPath(CodeplugPath()),
                  CODEPLUG_FILTER, LanguageText(TextId::applyTitle, m_systemLanguage)},
                 &CQuorvelDlg::ApplyButtonsToCodeplug);
}

void CQuorvelDlg::OnLoadButtons() {
    ChooseAndRun({QFileDialog::AcceptOpen, {}, {}, SETTINGS_FILTER, {}},
                 &CQuorvelDlg::LoadButtonSettings);
}

void CQuorvelDlg::OnSaveButtonsAs() {
    ChooseAndRun({QFileDialog::AcceptSave, QStringLiteral("dat"), {}, SETTINGS_FILTER, {}},
                 &CQuorvelDlg::SaveButtonSettings);
}

void CQuorvelDlg::OpenFile(const QString& file) {
    const QFileInfo info(file);
    const std::string path = LocalPath(info.absoluteFilePath());
    if (info.isFile() && info.size() == static_cast<qint64>(BUTTON_SETTINGS_SIZE))
        LoadButtonSettings(path);
    else if (MaySetAsideChanges())
        LoadCodeplug(path);
}

void CQuorvelDlg::OnDropFiles(const QPoint& point, const QList<QUrl>& urls) {
    const QString file = FirstLocalFile(urls);
    if (file.isEmpty())
        return;
    switch (m_panel->DropTargetAt(m_panel->mapFrom(this, point))) {
    case ButtonPanel::DropTarget::codeplugName:
        if (MaySetAsideChanges())
            LoadCodeplug(LocalPath(file));
        break;
    case ButtonPanel::DropTarget::firstSelector:
        LoadButtonSettings(LocalPath(file));
        break;
    case ButtonPanel::DropTarget::none:
        break;
    }
}

bool CQuorvelDlg::AnswerDrag(QDropEvent* event, QRect* target) const {
    // Files are only ever read, so a drop is a copy whatever the source
    // offers, and the drop cursor shows over the two targets alone.
    const QPoint point = m_panel->mapFrom(this, event->position().toPoint());
    if (FirstLocalFile(event->mimeData()->urls()).isEmpty() ||
        !(event->possibleActions() & Qt::CopyAction) ||
        m_panel->DropTargetAt(point, target) == ButtonPanel::DropTarget::none) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

bool CQuorvelDlg::ReportFailure(const Outcome& outcome) {
    switch (outcome.failure) {
    case Failure::none:
        return false;
    case Failure::open:
        ShowMessage(outcome.error.notRegular ? QString::fromUtf8(TEXT_FILE_NOT_VALID)
                                             : QString::fromStdString(outcome.error.ReportText()));
        break;
    case Failure::io:
        // A failure once the file was open is reported as a stop, with the
        // file's full path; the editor goes on.
        DialogSeam::MessageBox(this, QMessageBox::Critical,
                               QString::fromStdString(outcome.error.ReportText()));
        break;
    case Failure::notValid:
        ShowMessage(QString::fromUtf8(TEXT_FILE_NOT_VALID));
        break;
    case Failure::readError:
        ShowMessage(QString::fromUtf8(TEXT_FILE_READ_ERROR));
        break;
    }
    return true;
}

bool CQuorvelDlg::LoadCodeplug(const std::string& path) {
    const Outcome outcome = m_document.LoadCodeplug(path);
    if (ReportFailure(outcome))
        return false;
    // Slot by slot in screen order, each unknown code with its own box.
    m_panel->ShowChoices(ButtonChoices());
    ButtonChoices shown;
    for (Slot slot : SLOT_ORDER) {
        if (outcome.unknownSlots[SlotIndex(slot)])
            ShowMessage(QString::fromUtf8(TEXT_FILE_DATA_ERROR));
        shown.SetRow(slot, m_document.Choices().Row(slot));
        m_panel->ShowChoices(shown);
    }
    ShowCodeplugDone(path, *outcome.notice);
    return true;
}

bool CQuorvelDlg::SaveCodeplug(const std::string& path) {
    const Outcome outcome = m_document.SaveCodeplug(path);
    if (ReportFailure(outcome))
        return false;
    ShowCodeplugDone(path, *outcome.notice);
    return true;
}

void CQuorvelDlg::ShowCodeplugDone(const std::string& path, Notice notice) {
    m_panel->SetCodeplugName(DisplayPath(MakeFileTitle(path)));
    RecentCodeplugs::Remember(DisplayPath(path));
    UpdateTitle();
    ShowNotice(notice);
}

bool CQuorvelDlg::ApplyButtonsToCodeplug(const std::string& path) {
    const Outcome outcome = m_document.ApplyButtonsToCodeplug(path);
    if (ReportFailure(outcome))
        return false;
    ShowNotice(*outcome.notice);
    return true;
}

bool CQuorvelDlg::LoadButtonSettings(const std::string& path) {
    const Outcome outcome = m_document.LoadButtonSettings(path);
    if (ReportFailure(outcome))
        return false;
    m_panel->ShowChoices(m_document.Choices());
    UpdateTitle();
    ShowNotice(*outcome.notice);
    return true;
}

bool CQuorvelDlg::SaveButtonSettings(const std::string& path) {
    const Outcome outcome = m_document.SaveButtonSettings(path);
    if (ReportFailure(outcome))
        return false;
    ShowNotice(*outcome.notice);
    return true;
}

void CQuorvelDlg::UpdateTitle() {
    const QString caption = QString::fromUtf8(IDD_MAIN_TEMPLATE.pszCaption);
    const std::string& path = CodeplugPath();
    m_menu->SetCodeplugKnown(!path.empty());
    if (path.empty()) {
        setWindowFilePath(QString());
        setWindowTitle(caption);
    } else {
        setWindowFilePath(DisplayPath(path));
        // The caption stays as the application part of the title.
        setWindowTitle(
            QStringLiteral("%1[*] - %2").arg(DisplayPath(MakeFileTitle(path)), caption.trimmed()));
    }
    setWindowModified(m_document.IsModified());
}

bool CQuorvelDlg::MaySetAsideChanges() {
    if (!m_document.IsModified())
        return true;
    const QString name = DisplayPath(MakeFileTitle(CodeplugPath()));
    switch (DialogSeam::AskUnsaved(this,
                                   LanguageText(TextId::unsavedQuestion, m_language).arg(name),
                                   LanguageText(TextId::saveAnswer, m_language),
                                   LanguageText(TextId::discardAnswer, m_language),
                                   LanguageText(TextId::cancelAnswer, m_language))) {
    case DialogSeam::UnsavedAnswer::save:
        return SaveCodeplug(CodeplugPath()) && !m_document.IsModified();
    case DialogSeam::UnsavedAnswer::discard:
        return true;
    case DialogSeam::UnsavedAnswer::cancel:
        break;
    }
    return false;
}

bool CQuorvelDlg::MayLeave() {
    if (!CodeplugPath().empty() || !m_document.ChoicesDifferFromSettings())
        return MaySetAsideChanges();
    switch (DialogSeam::AskUnsaved(this, LanguageText(TextId::unsavedButtonsQuestion, m_language),
                                   LanguageText(TextId::saveAnswer, m_language),
                                   LanguageText(TextId::discardAnswer, m_language),
                                   LanguageText(TextId::cancelAnswer, m_language))) {
    case DialogSeam::UnsavedAnswer::save:
        return ChooseAndRun(
            {QFileDialog::AcceptSave, QStringLiteral("dat"), {}, SETTINGS_FILTER, {}},
            &CQuorvelDlg::SaveButtonSettings);
    case DialogSeam::UnsavedAnswer::discard:
        return true;
    case DialogSeam::UnsavedAnswer::cancel:
        break;
    }
    return false;
}

void CQuorvelDlg::ShowNotice(Notice notice) {
    const QString text = QString::fromUtf8(NoticeText(notice, m_language));
    if (DialogSeam::RecordNotice(text))
        return;
    CTempDlg dlg(text, this);
    dlg.DoModal();
}

void CQuorvelDlg::ShowMessage(const QString& text) {
    DialogSeam::MessageBox(this, QMessageBox::Warning, text);
}

void CQuorvelDlg::keyPressEvent(QKeyEvent* event) {
    // An accidental Enter must not close the editor.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // The context-menu key (or Shift+F10) opens the window menu by the
    // focused control.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        const QWidget* focus = focusWidget() ? focusWidget() : this;
        m_windowMenu->popup(focus->mapToGlobal(focus->rect().center()));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CQuorvelDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_windowMenu->popup(event->globalPos());
    event->accept();
}

void CQuorvelDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Any local file, wherever it enters: Qt sends the moves that decide
    // only to a window that took the enter.
    if (FirstLocalFile(event->mimeData()->urls()).isEmpty() ||
        !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CQuorvelDlg::dragMoveEvent(QDragMoveEvent* event) {
    // Accepted with the target's rectangle: no new answer is needed while
    // the pointer stays on it.
    QRect target;
    if (AnswerDrag(event, &target))
        event->accept(QRect(m_panel->mapTo(this, target.topLeft()), target.size()));
}

void CQuorvelDlg::dropEvent(QDropEvent* event) {
    if (AnswerDrag(event))
        OnDropFiles(event->position().toPoint(), event->mimeData()->urls());
}

void CQuorvelDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && event->spontaneous() &&
        (windowState() & Qt::WindowMaximized)) {
        // The window cannot be maximised; the window system's request shows
        // the About box instead, once the state change is over. Our own
        // change back is not spontaneous and passes.
        setWindowState(windowState() & ~Qt::WindowMaximized);
        QMetaObject::invokeMethod(
            this, [this] { OnSysCommand(SC_MAXIMIZE); }, Qt::QueuedConnection);
    }
    QDialog::changeEvent(event);
}
