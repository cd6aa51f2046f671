#include "quorveldlg.h"

#include "../../res/maindialog.h"
#include "aboutdlg.h"
#include "catalogue.h"
#include "dialogseam.h"
#include "dialogunits.h"
#include "languagetexts.h"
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
#include <QVBoxLayout>
#include <QWindow>

#include <cstdint>

// The icon lives in this static library; naming its initialiser keeps the
// linker from dropping it.
static void InitResources() {
    Q_INIT_RESOURCE(quorvel);
}

namespace {

const char* const CODEPLUG_FILTER = "Codeplug Files (*.rdt)|*.rdt||";
const char* const SETTINGS_FILTER = "DAT Files (*.dat)|*.dat||";

const char* const SETTINGS_SECTION = "Settings";

// The window's size when the window system first asked for its limits; once
// per process, 0 x 0 until then.
QSize s_minTrackRecord(0, 0);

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

struct COMMAND_ENTRY {
    int nID;
    void (CQuorvelDlg::*handler)();
};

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
    connect(m_pSystemMenu, &QMenu::triggered, this, [this](QAction* item) {
        if (item->isCheckable())
            item->setChecked(!item->isChecked());
        const unsigned nID = MenuCommand(item);
        // The command arrives once the menu has closed.
        QMetaObject::invokeMethod(
            this, [this, nID] { OnSysCommand(nID); }, Qt::QueuedConnection);
    });

    SetMenu(LoadMenuResource(IDD_MAIN_TEMPLATE.nMenu, this));

    // A shortcut finds its item enabled or not as the open menu would show it.
    RefreshBeforeShortcuts(this, [this] {
        if (const QMenuBar* bar = GetMenu()) {
            for (QAction* popup : bar->actions())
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

    m_comboTopShort = qobject_cast<QComboBox*>(GetDlgItem(IDC_TOP_SHORT));
    m_comboBottomShort = qobject_cast<QComboBox*>(GetDlgItem(IDC_BOTTOM_SHORT));
    m_comboTopLong = qobject_cast<QComboBox*>(GetDlgItem(IDC_TOP_LONG));
    m_comboBottomLong = qobject_cast<QComboBox*>(GetDlgItem(IDC_BOTTOM_LONG));
}

QWidget* CQuorvelDlg::GetDlgItem(int nID) const {
    return m_controls.value(nID);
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

void CQuorvelDlg::SetMenu(QMenuBar* pMenu) {
    m_pAttachedMenu = pMenu;
    m_pLayout->setMenuBar(pMenu);
    if (!pMenu)
        return;
    for (QAction* popupItem : pMenu->actions()) {
        QMenu* popup = popupItem->menu();
        connect(popup, &QMenu::aboutToShow, this, [this, popup] { OnInitMenuPopup(popup); });
        connect(popup, &QMenu::triggered, this, [this](QAction* item) {
            if (item->isCheckable())
                item->setChecked(!item->isChecked());
            const int nID = static_cast<int>(MenuCommand(item));
            // After the menu has closed: a command may replace the menu.
            QMetaObject::invokeMethod(
                this, [this, nID] { OnCommand(nID); }, Qt::QueuedConnection);
        });
    }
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
    QMenu* menu = GetSystemMenu();
    if (!menu)
        return;
    menu->addSeparator();
    const QAction* maximize = FindMenuItem(menu, SC_MAXIMIZE);
    m_bItalianSystem = IsItalianMaximizeText(maximize ? maximize->text() : QString());
    AppendMenuItem(menu, LanguageText(TextId::onTop, m_bItalianSystem ? 1 : 0), IDM_ONTOP);
}

void CQuorvelDlg::RefreshSelectors(bool bResetSelection) {
    QComboBox* const selectors[] = {m_comboTopShort, m_comboBottomShort, m_comboTopLong,
                                    m_comboBottomLong};
    int positions[4];
    for (int i = 0; i < 4; ++i)
        positions[i] = bResetSelection ? 0 : selectors[i]->currentIndex();
    for (QComboBox* selector : selectors)
        selector->clear();
    for (int row = 0; g_ButtonFunctions[row].pszEnglish; ++row) {
        const BUTTON_FUNCTION& function = g_ButtonFunctions[row];
        const QString text =
            QString::fromUtf8(m_nLanguage == 0 ? function.pszEnglish : function.pszItalian);
        for (QComboBox* selector : selectors)
            selector->addItem(text);
    }
    for (int i = 0; i < 4; ++i)
        selectors[i]->setCurrentIndex(positions[i]);

    for (const LABEL_TEXT& label : BUTTON_LABELS)
        qobject_cast<QLabel*>(GetDlgItem(label.nId))
            ->setText(LanguageText(label.text, m_nLanguage));

    // The menu is rebuilt even when the language is the same.
    QMenuBar* attached = GetMenu();
    SetMenu(nullptr);
    if (m_pMenu == attached)
        m_pMenu = nullptr;
    delete attached;
    delete m_pMenu;
    m_pMenu = LoadMenuResource(m_nLanguage == 0 ? IDR_MENU_ENGLISH : IDR_MENU_ITALIAN, this);
    SetMenu(m_pMenu);
}

void CQuorvelDlg::reject() {
    OnCancel();
}

void CQuorvelDlg::OnCancel() {
    if (m_pMenu) {
        if (GetMenu() == m_pMenu)
            SetMenu(nullptr);
        delete m_pMenu;
        m_pMenu = nullptr;
    }
    SaveWindowSettings();
    QDialog::reject();
}

template <class Handler> void CQuorvelDlg::Guarded(Handler&& handler) {
    try {
        handler();
    } catch (const CFileException& e) {
        DialogSeam::MessageBox(this, QMessageBox::Critical, QString::fromStdString(e.ReportText()));
    }
}

void CQuorvelDlg::OnCommand(int nID) {
    static const COMMAND_ENTRY MESSAGE_MAP[] = {
        {ID_EXIT, &CQuorvelDlg::OnExit},
        {ID_APP_INFO, &CQuorvelDlg::OnAppInfo},
        {ID_FILE_OPEN, &CQuorvelDlg::OnLoadCodeplug},
        {ID_FILE_SAVE, &CQuorvelDlg::OnSaveCodeplug},
        {ID_SAVE_CODEPLUG_AS, &CQuorvelDlg::OnSaveCodeplugAs},
        {ID_LOAD_BUTTONS, &CQuorvelDlg::OnLoadButtons},
        {ID_SAVE_BUTTONS_AS, &CQuorvelDlg::OnSaveButtonsAs},
        {ID_LANGUAGE_ENGLISH, &CQuorvelDlg::OnLanguageEnglish},
        {ID_LANGUAGE_ITALIAN, &CQuorvelDlg::OnLanguageItalian},
        {ID_APPLY_BUTTONS, &CQuorvelDlg::OnApplyButtons},
    };
    for (const COMMAND_ENTRY& entry : MESSAGE_MAP) {
        if (entry.nID == nID) {
            Guarded([&] { (this->*entry.handler)(); });
            return;
        }
    }
}

void CQuorvelDlg::OnSysCommand(unsigned nID) {
    Guarded([&] {
        if (nID == SC_MAXIMIZE) {
            RunAboutBox();
        } else if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
            RunAboutBox();
        } else if ((nID & 0xFFF0) == IDM_ONTOP) {
            ToggleOnTop();
        } else {
            switch (nID & 0xFFF0) {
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
                // Size and maximise: the window has neither a sizing border
                // nor a maximise box.
                break;
            }
        }
    });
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
                               void (CButtonEditor::*operation)(const std::string&)) {
    if (const std::optional<QString> path = DialogSeam::ChooseFile(this, chooser))
        (this->*operation)(LocalPath(*path));
}

void CQuorvelDlg::OnLoadCodeplug() {
    ChooseAndRun({true, {}, {}, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, CODEPLUG_FILTER, {}},
                 &CButtonEditor::LoadCodeplug);
}

void CQuorvelDlg::OnSaveCodeplug() {
    SaveCodeplug(m_strCodeplugPath);
}

void CQuorvelDlg::OnSaveCodeplugAs() {
    ChooseAndRun({false,
                  QStringLiteral(".rdt"),
                  QString::fromStdString(m_strCodeplugPath),
                  OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                  CODEPLUG_FILTER,
                  {}},
                 &CButtonEditor::SaveCodeplug);
}

void CQuorvelDlg::OnApplyButtons() {
    // Titled in the system's language, like the chooser around it.
    ChooseAndRun({true, QStringLiteral(".rdt"), QString::fromStdString(m_strCodeplugPath),
                  OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, CODEPLUG_FILTER,
                  LanguageText(TextId::applyTitle, m_bItalianSystem ? 1 : 0)},
                 &CButtonEditor::ApplyButtonsToCodeplug);
}

void CQuorvelDlg::OnLoadButtons() {
    ChooseAndRun({true, {}, {}, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, SETTINGS_FILTER, {}},
                 &CButtonEditor::LoadButtonSettings);
}

void CQuorvelDlg::OnSaveButtonsAs() {
    ChooseAndRun({false,
                  QStringLiteral(".dat"),
                  {},
                  OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                  SETTINGS_FILTER,
                  {}},
                 &CButtonEditor::SaveButtonSettings);
}

void CQuorvelDlg::OnLanguageEnglish() {
    m_nLanguage = 0;
    RefreshSelectors(false);
}

void CQuorvelDlg::OnLanguageItalian() {
    m_nLanguage = 1;
    RefreshSelectors(false);
}

void CQuorvelDlg::OnInitMenuPopup(QMenu* pPopupMenu) {
    if (!pPopupMenu)
        return;
    if (QAction* item = FindMenuItem(pPopupMenu, ID_LANGUAGE_ENGLISH))
        CheckMenuItem(item, m_nLanguage == 0);
    if (QAction* item = FindMenuItem(pPopupMenu, ID_LANGUAGE_ITALIAN))
        CheckMenuItem(item, m_nLanguage == 1);
    if (QAction* item = FindMenuItem(pPopupMenu, IDM_ONTOP))
        CheckMenuItem(item, m_bOnTop);
    if (QAction* item = FindMenuItem(pPopupMenu, ID_SAVE_CODEPLUG_AS))
        item->setEnabled(!m_strCodeplugPath.empty());
    if (QAction* item = FindMenuItem(pPopupMenu, ID_FILE_SAVE))
        item->setEnabled(!m_strCodeplugPath.empty());
}

void CQuorvelDlg::ToggleOnTop() {
    // The item's mark decides; it shows m_bOnTop whenever the menu opens.
    QAction* item = FindMenuItem(GetSystemMenu(), IDM_ONTOP);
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
    settings.setValue(QStringLiteral("Language"), m_nLanguage);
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
    m_nLanguage = GetProfileInt(settings, "Language") == 1 ? 1 : 0;
    m_bOnTop = GetProfileInt(settings, "OnTop") != 0;
    SetOnTop(m_bOnTop);
}

void CQuorvelDlg::OnGetMinMaxInfo(MINMAXINFO* pInfo) {
    if (s_minTrackRecord.width() != 0 || s_minTrackRecord.height() != 0)
        pInfo->ptMinTrackSize = s_minTrackRecord;
    else
        s_minTrackRecord = frameGeometry().size();
}

void CQuorvelDlg::ApplyMinTrackSize() {
    const QSize frameExtra = frameGeometry().size() - size();
    MINMAXINFO info{minimumSize() + frameExtra};
    OnGetMinMaxInfo(&info);
    const QSize minimum = (info.ptMinTrackSize - frameExtra).boundedTo(maximumSize());
    if (minimum != minimumSize())
        setMinimumSize(minimum);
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
        const QWidget* control = GetDlgItem(nID);
        return QRect(control->mapTo(this, QPoint(0, 0)), control->size());
    };
    const std::string path = LocalPath(file);
    Guarded([&] {
        if (rectOf(IDC_CODEPLUG_NAME).contains(point))
            LoadCodeplug(path);
        else if (rectOf(IDC_TOP_SHORT).contains(point))
            LoadButtonSettings(path);
    });
}

void CQuorvelDlg::OpenFile(const QString& file) {
    const QFileInfo info(file);
    const std::string path = LocalPath(info.absoluteFilePath());
    const bool settings = info.isFile() && info.size() == static_cast<qint64>(BUTTON_SETTINGS_SIZE);
    Guarded([&] {
        if (settings)
            LoadButtonSettings(path);
        else
            LoadCodeplug(path);
    });
}

int CQuorvelDlg::DropTargetAt(const QPoint& point) const {
    const QRect client = m_pClient->contentsRect().translated(m_pClient->pos());
    if (!client.contains(point))
        return 0;
    for (const int nID : {IDC_CODEPLUG_NAME, IDC_TOP_SHORT}) {
        const QWidget* control = GetDlgItem(nID);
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

int CQuorvelDlg::GetSelectorPosition(int slot) const {
    return SelectorForSlot(slot)->currentIndex();
}

void CQuorvelDlg::SetSelectorPosition(int slot, int position) {
    QComboBox* selector = SelectorForSlot(slot);
    selector->setCurrentIndex(position >= 0 && position < selector->count() ? position : -1);
}

int CQuorvelDlg::GetSelectorCount(int slot) const {
    return SelectorForSlot(slot)->count();
}

void CQuorvelDlg::SetCodeplugName(const std::string& text) {
    qobject_cast<QLabel*>(GetDlgItem(IDC_CODEPLUG_NAME))->setText(QString::fromStdString(text));
}

void CQuorvelDlg::ShowNotice(const std::string& text) {
    const QString notice = QString::fromStdString(text);
    if (DialogSeam::RecordNotice(notice))
        return;
    CTempDlg dlg(notice, this);
    dlg.DoModal();
}

void CQuorvelDlg::ShowMessage(const std::string& text) {
    DialogSeam::MessageBox(this, QMessageBox::Warning, QString::fromStdString(text));
}

int CQuorvelDlg::GetLanguage() const {
    return m_nLanguage;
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

void CQuorvelDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ApplyMinTrackSize();
}

void CQuorvelDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (isVisible())
        ApplyMinTrackSize();
}
