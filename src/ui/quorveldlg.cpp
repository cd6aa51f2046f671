#include "quorveldlg.h"

#include "aboutdlg.h"
#include "catalogue.h"
#include "dialogseam.h"
#include "dialogunits.h"
#include "languagetexts.h"
#include "maindialog.h"
#include "menus.h"
#include "menustate.h"
#include "selector.h"
#include "tempdlg.h"
#include "windowplacement.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdint>

// The icon lives in this static library; naming its initialiser keeps the
// linker from dropping it.
static void InitResources() {
    Q_INIT_RESOURCE(quorvel);
}

namespace {

const char* const CODEPLUG_FILTER = "Codeplug Files (*.rdt)";
const char* const SETTINGS_FILTER = "DAT Files (*.dat)";

const char* const SETTINGS_SECTION = "Settings";
// The recent codeplugs live in a group of their own, apart from the window's
// values.
const char* const RECENT_SECTION = "RecentCodeplugs";
const char* const RECENT_ENTRY = "Files";
constexpr int RECENT_COUNT = 6;

QStringList RecentCodeplugs() {
    QSettings settings;
    settings.beginGroup(QLatin1String(RECENT_SECTION));
    return settings.value(QLatin1String(RECENT_ENTRY)).toStringList();
}

void SetRecentCodeplugs(const QStringList& files) {
    QSettings settings;
    settings.beginGroup(QLatin1String(RECENT_SECTION));
    settings.setValue(QLatin1String(RECENT_ENTRY), files);
}

// The background of the dialog and its static controls, made once.
const QPalette& LightBluePalette() {
    static const QPalette palette = [] {
        QPalette p;
        p.setColor(QPalette::Window, LIGHT_BLUE);
        return p;
    }();
    return palette;
}

// The selectors keep the system's colours whatever their parent has.
const QPalette& SystemPalette() {
    static const QPalette palette = [] {
        QPalette p = QApplication::palette();
        p.setColor(QPalette::Window, p.color(QPalette::Window));
        return p;
    }();
    return palette;
}

// Only the first local file of a drop counts.
QString FirstLocalFile(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

// A profile value as the 32 bits it was stored with; 0 when missing.
std::uint32_t GetProfileInt(const QSettings& settings, const char* entry) {
    bool ok = false;
    const qlonglong value = settings.value(QLatin1String(entry)).toLongLong(&ok);
    return ok ? static_cast<std::uint32_t>(value) : 0;
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

CQuorvelDlg::CQuorvelDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    InitResources();
    m_hIcon = QIcon(QStringLiteral(":/icons/quorvel.png"));

    setWindowTitle(QString::fromUtf8(IDD_MAIN_TEMPLATE.pszCaption));
    setAcceptDrops(true);

    m_pLayout = new QVBoxLayout(this);
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
    // No sizing border: the window keeps the template's size.
    m_pLayout->setSizeConstraint(QLayout::SetFixedSize);
    CreateControls();
    m_pLayout->addWidget(m_pClient);

    // The window system's own menu, in its language; OnInitDialog adds ours.
    m_pSystemMenu = CreateSystemMenu(this, QLocale::system().language() == QLocale::Italian);
    connect(m_pSystemMenu, &QMenu::aboutToShow, this, [this] { OnInitMenuPopup(m_pSystemMenu); });
    for (QAction* item : m_pSystemMenu->actions()) {
        if (!item->isSeparator())
            ConnectSysCommand(item);
    }

    m_pMenu = LoadMenuResource(IDD_MAIN_TEMPLATE.nMenu, this);
    AttachMenu(m_pMenu);

    // A shortcut finds its item enabled or not as the open menu would show it.
    RefreshBeforeShortcuts(this, [this] {
        if (m_pMenu) {
            for (QAction* popup : m_pMenu->actions())
                OnInitMenuPopup(popup->menu());
        }
    });
}

CQuorvelDlg::~CQuorvelDlg() = default;

void CQuorvelDlg::CreateControls() {
    const DLG_TEMPLATE& tmpl = IDD_MAIN_TEMPLATE;

    m_pClient = new QFrame(this);
    m_pClient->setObjectName(QStringLiteral("client"));
    m_pClient->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    m_pClient->setAutoFillBackground(true);
    m_pClient->setPalette(LightBluePalette());
    QFont font(QString::fromUtf8(tmpl.pszFont), tmpl.nPointSize);
    font.setStyleHint(QFont::SansSerif);
    m_pClient->setFont(font);

    const DialogUnits du(m_pClient->font());
    const int edge = m_pClient->frameWidth();
    m_pClient->setFixedSize(du.x(tmpl.cx) + 2 * edge, du.y(tmpl.cy) + 2 * edge);

    // Template order is creation order and so the tab order.
    for (std::size_t i = 0; i < tmpl.nControls; ++i) {
        const DLG_CONTROL& control = tmpl.pControls[i];
        const QRect rect =
            du.rect(control.x, control.y, control.cx, control.cy).translated(edge, edge);
        QWidget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::selector: {
            auto* combo = new CSelector(m_pClient);
            combo->setPalette(SystemPalette());
            const int height = combo->sizeHint().height();
            combo->setGeometry(rect.x(), rect.y(), rect.width(), height);
            // The template's height is that of the field and its open list.
            combo->SetListHeight(rect.height() - height);
            widget = combo;
            break;
        }
        case ControlKind::label:
        case ControlKind::nameField: {
            auto* label = new QLabel(QString::fromUtf8(control.pszText), m_pClient);
            label->setTextFormat(Qt::PlainText);
            // The texts bring their own leading space.
            label->setIndent(0);
            if (control.kind == ControlKind::label) {
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                label->setLineWidth(1);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
                label->setAlignment(Qt::AlignCenter);
            }
            label->setGeometry(rect);
            widget = label;
            break;
        }
        }
        widget->setObjectName(QString::fromUtf8(control.pszName));
        m_controls.insert(control.nId, widget);
    }

    m_comboTopShort = qobject_cast<QComboBox*>(Control(IDC_TOP_SHORT));
    m_comboBottomShort = qobject_cast<QComboBox*>(Control(IDC_BOTTOM_SHORT));
    m_comboTopLong = qobject_cast<QComboBox*>(Control(IDC_TOP_LONG));
    m_comboBottomLong = qobject_cast<QComboBox*>(Control(IDC_BOTTOM_LONG));
    for (QComboBox* selector :
         {m_comboTopShort, m_comboBottomShort, m_comboTopLong, m_comboBottomLong})
        connect(selector, &QComboBox::currentIndexChanged, this, &CQuorvelDlg::OnSelectionChanged);
}

QWidget* CQuorvelDlg::Control(int nID) const {
    return m_controls.value(nID);
}

QLabel* CQuorvelDlg::CodeplugNameField() const {
    return qobject_cast<QLabel*>(Control(IDC_CODEPLUG_NAME));
}

QComboBox* CQuorvelDlg::SelectorForSlot(int slot) const {
    switch (slot) {
    case SLOT_TOP_SHORT:
        return m_comboTopShort;
    case SLOT_BOTTOM_SHORT:
        return m_comboBottomShort;
    case SLOT_TOP_LONG:
        return m_comboTopLong;
    case SLOT_BOTTOM_LONG:
        return m_comboBottomLong;
    default:
        Q_ASSERT(!"not a button slot");
        return nullptr;
    }
}

void CQuorvelDlg::AttachMenu(QMenuBar* pMenu) {
    m_pLayout->setMenuBar(pMenu);
    if (!pMenu)
        return;
    // The recent codeplugs go into the menu that holds Exit, just above it.
    if (QAction* exitItem = FindMenuItem(pMenu, "actionExit")) {
        QMenu* file = qobject_cast<QMenu*>(exitItem->parent());
        if (file && !file->findChild<QMenu*>(QStringLiteral("recentCodeplugs"))) {
            auto* recent = new QMenu(LanguageText(TextId::recentMenu, m_language), file);
            recent->setObjectName(QStringLiteral("recentCodeplugs"));
            file->insertMenu(exitItem, recent);
            file->insertSeparator(exitItem);
            // Filled when the File menu opens: the list is read, and its
            // files looked at, only when someone may see it.
            connect(file, &QMenu::aboutToShow, recent, [this, recent] { FillRecentMenu(recent); });
        }
    }
    for (QAction* popupItem : pMenu->actions()) {
        QMenu* popup = popupItem->menu();
        connect(popup, &QMenu::aboutToShow, this, [this, popup] { OnInitMenuPopup(popup); });
    }
    ConnectMenuItems(pMenu);
}

void CQuorvelDlg::ConnectMenuItems(QMenuBar* pMenu) {
    // Each command runs once the menu has closed: it may replace the menu.
    const auto on = [this, pMenu](const char* name, void (CQuorvelDlg::*handler)()) {
        connect(FindMenuItem(pMenu, name), &QAction::triggered, this, handler,
                Qt::QueuedConnection);
    };
    on("actionLoadCodeplug", &CQuorvelDlg::OnLoadCodeplug);
    on("actionSaveCodeplug", &CQuorvelDlg::OnSaveCodeplug);
    on("actionSaveCodeplugAs", &CQuorvelDlg::OnSaveCodeplugAs);
    on("actionApplyButtons", &CQuorvelDlg::OnApplyButtons);
    on("actionLoadButtons", &CQuorvelDlg::OnLoadButtons);
    on("actionSaveButtonsAs", &CQuorvelDlg::OnSaveButtonsAs);
    on("actionExit", &CQuorvelDlg::OnExit);
    on("actionEnglish", &CQuorvelDlg::OnLanguageEnglish);
    on("actionItalian", &CQuorvelDlg::OnLanguageItalian);
    on("actionAbout", &CQuorvelDlg::OnAppInfo);
}

void CQuorvelDlg::ConnectSysCommand(QAction* item) {
    const unsigned nID = SysCommandOf(item);
    connect(item, &QAction::triggered, this, [this, item, nID](bool checked) {
        // The command decides the mark, not the click.
        KeepMarkWhenChosen(item, checked);
        // The command arrives once the menu has closed.
        QMetaObject::invokeMethod(
            this, [this, nID] { OnSysCommand(nID); }, Qt::QueuedConnection);
    });
}

int CQuorvelDlg::DoModal() {
    Create();
    return exec();
}

void CQuorvelDlg::Create() {
    OnInitDialog();
    m_pLayout->activate();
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
    MoveWindowTo(place(frameGeometry().size()));
    PlaceAgainWhenFramed(this, place);
    m_comboTopShort->setFocus();
}

bool CQuorvelDlg::OnInitDialog() {
    DetectSystemLanguage();
    setWindowIcon(m_hIcon);
    RestoreWindowSettings();
    RefreshSelectors(true);
    return true;
}

void CQuorvelDlg::DetectSystemLanguage() {
    QMenu* menu = m_pSystemMenu;
    menu->addSeparator();
    const QAction* maximize = FindMenuItem(menu, "actionMaximize");
    m_bItalianSystem = IsItalianMaximizeText(maximize ? maximize->text() : QString());
    ConnectSysCommand(AppendSysCommand(
        menu, LanguageText(TextId::onTop, m_bItalianSystem ? Language::Italian : Language::English),
        "actionOnTop", IDM_ONTOP));
}

void CQuorvelDlg::RefreshSelectors(bool bResetSelection) {
    QComboBox* const selectors[] = {m_comboTopShort, m_comboBottomShort, m_comboTopLong,
                                    m_comboBottomLong};
    int positions[4];
    for (int i = 0; i < 4; ++i)
        positions[i] = bResetSelection ? 0 : selectors[i]->currentIndex();
    // Refilling is not a choice of the user's.
    const QSignalBlocker quiet[] = {QSignalBlocker(selectors[0]), QSignalBlocker(selectors[1]),
                                    QSignalBlocker(selectors[2]), QSignalBlocker(selectors[3])};
    for (QComboBox* selector : selectors)
        selector->clear();
    for (int row = 0; g_ButtonFunctions[row].pszEnglish; ++row) {
        const QString text = QString::fromUtf8(FunctionName(row, m_language));
        for (QComboBox* selector : selectors)
            selector->addItem(text);
    }
    for (int i = 0; i < 4; ++i)
        selectors[i]->setCurrentIndex(positions[i]);

    for (const LABEL_TEXT& label : BUTTON_LABELS)
        qobject_cast<QLabel*>(Control(label.nId))->setText(LanguageText(label.text, m_language));

    // The menu is rebuilt even when the language is the same.
    AttachMenu(nullptr);
    delete m_pMenu;
    m_pMenu = LoadMenuResource(
        m_language == Language::English ? IDR_MENU_ENGLISH : IDR_MENU_ITALIAN, this);
    AttachMenu(m_pMenu);
}

void CQuorvelDlg::reject() {
    OnCancel();
}

void CQuorvelDlg::OnCancel() {
    if (!MaySetAsideChanges())
        return;
    AttachMenu(nullptr);
    delete m_pMenu;
    m_pMenu = nullptr;
    SaveWindowSettings();
    QDialog::reject();
}

void CQuorvelDlg::OnSysCommand(unsigned nID) {
    // Maximise is compared whole; the others without their low four bits,
    // which the window system keeps for itself.
    if (nID == SC_MAXIMIZE || (nID & 0xFFF0) == IDM_ABOUTBOX) {
        RunAboutBox();
        return;
    }
    switch (nID & 0xFFF0) {
    case IDM_ONTOP:
        ToggleOnTop();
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
        // Size and maximise: the window has neither a sizing border nor a
        // maximise box.
        break;
    }
}

void CQuorvelDlg::RunAboutBox() {
    if (DialogSeam::RecordAbout())
        return;
    CAboutDlg about(this);
    about.DoModal();
}

void CQuorvelDlg::OnExit() {
    OnCancel();
}

void CQuorvelDlg::OnAppInfo() {
    RunAboutBox();
}

void CQuorvelDlg::ChooseAndRun(const FILE_CHOOSER& chooser,
                               void (CQuorvelDlg::*operation)(const std::string&)) {
    if (const std::optional<QString> path = DialogSeam::ChooseFile(this, chooser))
        (this->*operation)(LocalPath(*path));
}

void CQuorvelDlg::OnLoadCodeplug() {
    if (!MaySetAsideChanges())
        return;
    ChooseAndRun({QFileDialog::AcceptOpen, {}, {}, CODEPLUG_FILTER, {}},
                 &CQuorvelDlg::LoadCodeplug);
}

void CQuorvelDlg::OnSaveCodeplug() {
    SaveCodeplug(CodeplugPath());
}

void CQuorvelDlg::OnSaveCodeplugAs() {
    ChooseAndRun({QFileDialog::AcceptSave,
                  QStringLiteral("rdt"),
                  QString::fromStdString(CodeplugPath()),
                  CODEPLUG_FILTER,
                  {}},
                 &CQuorvelDlg::SaveCodeplug);
}

void CQuorvelDlg::OnApplyButtons() {
    // Titled in the system's language, like the chooser around it.
    ChooseAndRun({QFileDialog::AcceptOpen, QStringLiteral("rdt"),
                  QString::fromStdString(CodeplugPath()), CODEPLUG_FILTER,
                  LanguageText(TextId::applyTitle,
                               m_bItalianSystem ? Language::Italian : Language::English)},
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

void CQuorvelDlg::OnLanguageEnglish() {
    m_language = Language::English;
    RefreshSelectors(false);
}

void CQuorvelDlg::OnLanguageItalian() {
    m_language = Language::Italian;
    RefreshSelectors(false);
}

void CQuorvelDlg::OnInitMenuPopup(QMenu* pPopupMenu) {
    if (!pPopupMenu)
        return;
    if (QAction* item = FindMenuItem(pPopupMenu, "actionEnglish"))
        CheckMenuItem(item, m_language == Language::English);
    if (QAction* item = FindMenuItem(pPopupMenu, "actionItalian"))
        CheckMenuItem(item, m_language == Language::Italian);
    if (QAction* item = FindMenuItem(pPopupMenu, "actionOnTop"))
        CheckMenuItem(item, m_bOnTop);
    for (const char* name : {"actionSaveCodeplugAs", "actionSaveCodeplug"}) {
        if (QAction* item = FindMenuItem(pPopupMenu, name))
            item->setEnabled(!CodeplugPath().empty());
    }
}

void CQuorvelDlg::ToggleOnTop() {
    // The item's mark decides; it shows m_bOnTop whenever the menu opens.
    QAction* item = FindMenuItem(m_pSystemMenu, "actionOnTop");
    if (item && IsMenuItemChecked(item)) {
        SetOnTop(false);
        CheckMenuItem(item, false);
        m_bOnTop = false;
    } else {
        SetOnTop(true);
        if (item)
            CheckMenuItem(item, true);
        m_bOnTop = true;
    }
}

void CQuorvelDlg::SetOnTop(bool bOnTop) {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, bOnTop);
    if (QWindow* window = windowHandle()) {
        // Tell the window system alone, so the window is not hidden and
        // created again.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void CQuorvelDlg::MoveWindowTo(const QPoint& topLeft) {
    move(topLeft);
    // The point is the frame's corner, also before the window system has
    // told us how wide the frame is.
    if (!windowHandle())
        create();
    windowHandle()->setFramePosition(topLeft);
}

void CQuorvelDlg::SaveWindowSettings() {
    QSettings settings;
    settings.beginGroup(QLatin1String(SETTINGS_SECTION));
    const QRect rect = frameGeometry();
    settings.setValue(QStringLiteral("X"), rect.left());
    settings.setValue(QStringLiteral("Y"), rect.top());
    settings.setValue(QStringLiteral("Language"), m_language == Language::English ? 0 : 1);
    settings.setValue(QStringLiteral("OnTop"), m_bOnTop ? 1 : 0);
}

void CQuorvelDlg::RestoreWindowSettings() {
    QSettings settings;
    settings.beginGroup(QLatin1String(SETTINGS_SECTION));
    const auto x = static_cast<std::int32_t>(GetProfileInt(settings, "X"));
    const auto y = static_cast<std::int32_t>(GetProfileInt(settings, "Y"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize();
    // Only the top-left corner must lie on the primary screen; otherwise the
    // window opens centred.
    if (0 < x && x < screenSize.width() && 0 < y && y < screenSize.height()) {
        // Placed for real once the window has its final size (Create).
        move(x, y);
    }
    m_language = GetProfileInt(settings, "Language") == 1 ? Language::Italian : Language::English;
    m_bOnTop = GetProfileInt(settings, "OnTop") != 0;
    SetOnTop(m_bOnTop);
}

void CQuorvelDlg::OnDropFiles(const QPoint& point, const QList<QUrl>& urls) {
    const QRect client = m_pClient->contentsRect().translated(m_pClient->pos());
    if (!client.contains(point))
        return;
    const QString file = FirstLocalFile(urls);
    if (file.isEmpty())
        return;
    // Whole control rectangles: left and top edges inside, right and bottom
    // outside.
    const auto rectOf = [this](int nID) {
        const QWidget* control = Control(nID);
        return QRect(control->mapTo(this, QPoint(0, 0)), control->size());
    };
    const std::string path = LocalPath(file);
    if (rectOf(IDC_CODEPLUG_NAME).contains(point)) {
        if (MaySetAsideChanges())
            LoadCodeplug(path);
    } else if (rectOf(IDC_TOP_SHORT).contains(point))
        LoadButtonSettings(path);
}

void CQuorvelDlg::OpenFile(const QString& file) {
    const QFileInfo info(file);
    const std::string path = LocalPath(info.absoluteFilePath());
    const bool settings = info.isFile() && info.size() == static_cast<qint64>(BUTTON_SETTINGS_SIZE);
    if (settings)
        LoadButtonSettings(path);
    else if (MaySetAsideChanges())
        LoadCodeplug(path);
}

int CQuorvelDlg::DropTargetAt(const QPoint& point) const {
    const QRect client = m_pClient->contentsRect().translated(m_pClient->pos());
    if (!client.contains(point))
        return 0;
    for (const int nID : {IDC_CODEPLUG_NAME, IDC_TOP_SHORT}) {
        const QWidget* control = Control(nID);
        if (QRect(control->mapTo(this, QPoint(0, 0)), control->size()).contains(point))
            return nID;
    }
    return 0;
}

bool CQuorvelDlg::AcceptDrag(QDropEvent* event) const {
    // Files are only ever read, so a drop is a copy whatever the source
    // offers, and the drop cursor shows over the two targets alone.
    if (FirstLocalFile(event->mimeData()->urls()).isEmpty() ||
        DropTargetAt(event->position().toPoint()) == 0 ||
        !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void CQuorvelDlg::ShowChoices() {
    const ButtonChoices& choices = m_document.Choices();
    for (int slot : SLOT_ORDER) {
        QComboBox* selector = SelectorForSlot(slot);
        const QSignalBlocker quiet(selector);
        selector->setCurrentIndex(choices.Row(slot));
    }
}

void CQuorvelDlg::TakeChoices() {
    ButtonChoices choices;
    for (int slot : SLOT_ORDER)
        choices.SetRow(slot, SelectorForSlot(slot)->currentIndex());
    m_document.SetChoices(choices);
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

void CQuorvelDlg::LoadCodeplug(const std::string& path) {
    const Outcome outcome = m_document.LoadCodeplug(path);
    if (ReportFailure(outcome))
        return;
    // Slot by slot in screen order, each unknown code with its own box.
    for (int slot : SLOT_ORDER) {
        const QSignalBlocker quiet(SelectorForSlot(slot));
        SelectorForSlot(slot)->setCurrentIndex(ROW_UNASSIGNED);
    }
    for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
        if (outcome.unknownSlots[i])
            ShowMessage(QString::fromUtf8(TEXT_FILE_DATA_ERROR));
        QComboBox* selector = SelectorForSlot(SLOT_ORDER[i]);
        const QSignalBlocker quiet(selector);
        selector->setCurrentIndex(m_document.Choices().RowAt(i));
    }
    ShowCodeplugDone(path, *outcome.notice);
}

void CQuorvelDlg::SaveCodeplug(const std::string& path) {
    const Outcome outcome = m_document.SaveCodeplug(path);
    if (!ReportFailure(outcome))
        ShowCodeplugDone(path, *outcome.notice);
}

void CQuorvelDlg::ShowCodeplugDone(const std::string& path, Notice notice) {
    CodeplugNameField()->setText(QString::fromStdString(MakeFileTitle(path)));
    RememberRecentCodeplug(path);
    UpdateTitle();
    ShowNotice(notice);
}

void CQuorvelDlg::ApplyButtonsToCodeplug(const std::string& path) {
    const Outcome outcome = m_document.ApplyButtonsToCodeplug(path);
    if (!ReportFailure(outcome))
        ShowNotice(*outcome.notice);
}

void CQuorvelDlg::LoadButtonSettings(const std::string& path) {
    const Outcome outcome = m_document.LoadButtonSettings(path);
    if (ReportFailure(outcome))
        return;
    ShowChoices();
    UpdateTitle();
    ShowNotice(*outcome.notice);
}

void CQuorvelDlg::SaveButtonSettings(const std::string& path) {
    const Outcome outcome = m_document.SaveButtonSettings(path);
    if (!ReportFailure(outcome))
        ShowNotice(*outcome.notice);
}

void CQuorvelDlg::OnSelectionChanged() {
    TakeChoices();
    UpdateTitle();
}

void CQuorvelDlg::UpdateTitle() {
    const QString caption = QString::fromUtf8(IDD_MAIN_TEMPLATE.pszCaption);
    const std::string& path = CodeplugPath();
    if (path.empty()) {
        setWindowFilePath(QString());
        setWindowTitle(caption);
    } else {
        setWindowFilePath(QFile::decodeName(QByteArray::fromStdString(path)));
        // The caption stays as the application part of the title.
        setWindowTitle(QStringLiteral("%1[*] - %2")
                           .arg(QFile::decodeName(QByteArray::fromStdString(MakeFileTitle(path))),
                                caption.trimmed()));
    }
    setWindowModified(m_document.IsModified());
}

bool CQuorvelDlg::MaySetAsideChanges() {
    if (!m_document.IsModified())
        return true;
    const QString name =
        QFile::decodeName(QByteArray::fromStdString(MakeFileTitle(CodeplugPath())));
    switch (DialogSeam::AskUnsaved(this,
                                   LanguageText(TextId::unsavedQuestion, m_language).arg(name),
                                   LanguageText(TextId::saveAnswer, m_language),
                                   LanguageText(TextId::discardAnswer, m_language),
                                   LanguageText(TextId::cancelAnswer, m_language))) {
    case DialogSeam::UnsavedAnswer::save:
        SaveCodeplug(CodeplugPath());
        return !m_document.IsModified();
    case DialogSeam::UnsavedAnswer::discard:
        return true;
    case DialogSeam::UnsavedAnswer::cancel:
        break;
    }
    return false;
}

void CQuorvelDlg::RememberRecentCodeplug(const std::string& path) {
    const QString file =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).absoluteFilePath();
    QStringList files = RecentCodeplugs();
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > RECENT_COUNT)
        files.removeLast();
    SetRecentCodeplugs(files);
}

void CQuorvelDlg::FillRecentMenu(QMenu* pRecent) {
    pRecent->clear();
    // Files that are gone are dropped from the list for good.
    QStringList files = RecentCodeplugs();
    const QStringList known = files;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QString& file) { return !QFileInfo(file).isFile(); }),
                files.end());
    if (files != known)
        SetRecentCodeplugs(files);
    for (int i = 0; i < files.size(); ++i) {
        QAction* item = pRecent->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()));
        item->setObjectName(QStringLiteral("recentCodeplug%1").arg(i + 1));
        item->setToolTip(files[i]);
        item->setStatusTip(files[i]);
        const QString file = files[i];
        // After the menu has closed, as every command.
        connect(
            item, &QAction::triggered, this, [this, file] { OpenRecentCodeplug(file); },
            Qt::QueuedConnection);
    }
    pRecent->setEnabled(!files.isEmpty());
}

void CQuorvelDlg::OpenRecentCodeplug(const QString& path) {
    if (MaySetAsideChanges())
        LoadCodeplug(LocalPath(path));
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
        m_pSystemMenu->popup(focus->mapToGlobal(focus->rect().center()));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CQuorvelDlg::contextMenuEvent(QContextMenuEvent* event) {
    m_pSystemMenu->popup(event->globalPos());
    event->accept();
}

void CQuorvelDlg::dragEnterEvent(QDragEnterEvent* event) {
    AcceptDrag(event);
}

void CQuorvelDlg::dragMoveEvent(QDragMoveEvent* event) {
    AcceptDrag(event);
}

void CQuorvelDlg::dropEvent(QDropEvent* event) {
    if (AcceptDrag(event))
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
