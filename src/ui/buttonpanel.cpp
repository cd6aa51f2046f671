// SPDX-License-Identifier: GPL-3.0-or-later
#include "buttonpanel.h"

#include "colours.h"
#include "dialogunits.h"
#include "filenames.h"
#include "framedlabel.h"
#include "maindialogtemplate.h"
#include "selector.h"
#include "texts.h"
#include "windowplacement.h"

#include <QDragMoveEvent>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <QSignalBlocker>

#include <algorithm>
#include <iterator>

namespace {

// The position of `nID` in `ids`, or -1.
template <std::size_t N> int IndexOf(const int (&ids)[N], int nID) {
    const auto it = std::find(std::begin(ids), std::end(ids), nID);
    return it == std::end(ids) ? -1 : static_cast<int>(it - std::begin(ids));
}

} // namespace

ButtonPanel::ButtonPanel(QWidget* parent) : QFrame(parent) {
    const DLG_TEMPLATE& tmpl = IDD_MAIN_TEMPLATE;
    setObjectName(QStringLiteral("client"));
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setPalette(LightBluePalette(palette()));

    // Template order is creation order and so the tab order.
    for (std::size_t i = 0; i < tmpl.nControls; ++i) {
        const DLG_CONTROL& control = tmpl.pControls[i];
        if (control.kind == ControlKind::selector) {
            const int index = IndexOf(IDC_SELECTORS, control.nId);
            auto* selector = new CSelector(this);
            selector->setObjectName(QString::fromUtf8(SLOT_FACTS[std::size_t(index)].selectorName));
            KeepSystemColours(selector);
            connect(selector, &QComboBox::currentIndexChanged, this, &ButtonPanel::choicesChanged);
            m_selectors[std::size_t(index)] = selector;
            continue;
        }
        auto* label =
            new FramedLabel(control.kind == ControlKind::label ? FramedLabel::Edge::thin
                                                               : FramedLabel::Edge::client,
                            this);
        if (control.kind == ControlKind::nameField) {
            label->setObjectName(QStringLiteral("codeplugName"));
            m_nameField = label;
        } else if (control.nId == IDC_LABEL_CODEPLUG) {
            label->setObjectName(QStringLiteral("labelCodeplug"));
            m_nameLabel = label;
        } else {
            const auto index = std::size_t(IndexOf(IDC_SLOT_LABELS, control.nId));
            label->setObjectName(QString::fromUtf8(SLOT_FACTS[index].labelName));
            m_labels[index] = label;
        }
    }
    LayOut();
    // Placing ten controls is cheap: a font changed at run time lays the
    // window out again at once.
    OnApplicationFontChange(this, [this] { LayOut(); });
    // What a screen reader says for a control is its label's text.
    for (Slot slot : SLOT_ORDER)
        Label(slot)->setBuddy(Selector(slot));
    m_nameLabel->setBuddy(m_nameField);
    m_nameField->installEventFilter(this);
}

QWidget* ButtonPanel::Control(int nID) const {
    if (const int index = IndexOf(IDC_SELECTORS, nID); index >= 0)
        return m_selectors[std::size_t(index)];
    if (const int index = IndexOf(IDC_SLOT_LABELS, nID); index >= 0)
        return m_labels[std::size_t(index)];
    if (nID == IDC_LABEL_CODEPLUG)
        return m_nameLabel;
    return nID == IDC_CODEPLUG_NAME ? m_nameField : nullptr;
}

QSize ButtonPanel::Room() const {
    const QWidget* top = window();
    const QScreen* screen = top->screen();
    if (top == this || !screen)
        return {};
    QSize room = screen->availableGeometry().size();
    // The window system's frame, once known; until then a title bar of the
    // application font's height and thin borders.
    const QSize frame = top->frameGeometry().size() - top->size();
    if (frame.height() > 0 || !WindowSystemPlacesWindows())
        room -= frame;
    else
        room -= QSize(8, QFontMetrics(QApplication::font()).height() + 12);
    // The menu bar, and the title bar where the window draws its own.
    for (const QWidget* part : top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (part != this && !part->isWindow() && !part->isHidden())
            room.rheight() -= part->sizeHint().height();
    }
    return room;
}

void ButtonPanel::LayOut() {
    const DLG_TEMPLATE& tmpl = IDD_MAIN_TEMPLATE;
    const QFont wanted = DialogFont(tmpl.pszFont, tmpl.nPointSize);
    const QSize room = Room();
    const auto sizeIn = [&](const QFont& font) {
        const DialogUnits du(font);
        const int edge = frameWidth();
        return QSize(du.x(tmpl.cx) + 2 * edge, du.y(tmpl.cy) + 2 * edge);
    };
    // A font too large for the screen is made smaller, half a point at a
    // time, until the window fits; the window's description says so.
    QFont font = wanted;
    const bool byPoints = font.pointSizeF() > 0;
    const auto fits = [&] {
        const QSize size = sizeIn(font);
        return room.isEmpty() || (size.width() <= room.width() && size.height() <= room.height());
    };
    while (!fits() && (byPoints ? font.pointSizeF() > MIN_POINTS : font.pixelSize() > MIN_POINTS)) {
        if (byPoints)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        else
            font.setPixelSize(font.pixelSize() - 1);
    }
    // Told in points; a font set in pixels is told in pixels' worth.
    const auto points = [byPoints](const QFont& f) {
        return byPoints ? f.pointSizeF() : f.pixelSize() * 72.0 / 96.0;
    };
    m_shownPoints = points(font);
    m_wantedPoints = points(wanted);
    TellFit();
    setFont(font);
    const DialogUnits du(font);
    const int edge = frameWidth();
    setFixedSize(sizeIn(font));
    for (std::size_t i = 0; i < tmpl.nControls; ++i) {
        const DLG_CONTROL& control = tmpl.pControls[i];
        const QRect rect =
            du.rect(control.x, control.y, control.cx, control.cy).translated(edge, edge);
        QWidget* widget = Control(control.nId);
        if (auto* selector = qobject_cast<CSelector*>(widget)) {
            const int height = selector->sizeHint().height();
            selector->setGeometry(rect.x(), rect.y(), rect.width(), height);
            // The template's height is that of the field and its open list.
            selector->SetListHeight(rect.height() - height);
        } else {
            widget->setGeometry(rect);
        }
    }
}

void ButtonPanel::TellFit() {
    QWidget* top = window();
    if (top == this)
        return;
    top->setAccessibleDescription(
        m_shownPoints < m_wantedPoints
            ? LanguageText(TextId::fontShrunkToFit, m_language)
                  .arg(QLocale(LanguageLocale(m_language)).toString(m_shownPoints))
                  .arg(QLocale(LanguageLocale(m_language)).toString(m_wantedPoints))
            : QString());
}

void ButtonPanel::Retranslate(Language language, bool resetSelection) {
    m_language = language;
    TellFit();
    for (Slot slot : SLOT_ORDER) {
        CSelector* selector = Selector(slot);
        const int position = resetSelection ? 0 : selector->currentIndex();
        // Refilling is not a choice of the user's.
        const QSignalBlocker quiet(selector);
        selector->clear();
        for (int row = 0; row < FUNCTION_COUNT; ++row)
            selector->addItem(QString::fromUtf8(FunctionName(row, language)));
        selector->setCurrentIndex(position);

        const QString text = SlotLabel(slot, language);
        Label(slot)->setText(text);
        // Read out without the blank that keeps the text off the frame.
        selector->setAccessibleName(text.trimmed());
    }
    m_nameLabel->setText(LanguageText(TextId::codeplugLabel, language));
    m_nameField->setAccessibleName(m_nameLabel->text().trimmed());
}

void ButtonPanel::SetCodeplugName(const QString& name) {
    // A newline or a tab would break or stretch the one line.
    m_codeplugName = VisibleControls(name);
    ShowCodeplugName();
    m_nameField->setToolTip(m_codeplugName);
    // Its accessible name is its label's; the file name is what it holds.
    m_nameField->setAccessibleDescription(m_codeplugName);
}

void ButtonPanel::ShowCodeplugName() {
    m_nameField->setText(ElidedFileName(m_codeplugName, m_nameField->fontMetrics(),
                                        m_nameField->contentsRect().width()));
}

void ButtonPanel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::ThemeChange:
        // A platform theme (qt6ct) that applies new settings while the
        // editor runs sets the style and the palette again, and with them
        // the panel's grey; the light blue, and the selectors' system
        // colours, are put back once it is done.
        if (!m_coloursQueued) {
            m_coloursQueued = true;
            QMetaObject::invokeMethod(this, &ButtonPanel::KeepColours, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
}

void ButtonPanel::KeepColours() {
    m_coloursQueued = false;
    if (palette().color(QPalette::Window) != LIGHT_BLUE)
        setPalette(LightBluePalette(QApplication::palette(this)));
    for (Slot slot : SLOT_ORDER) {
        CSelector* selector = Selector(slot);
        if (selector->palette().color(QPalette::Base) !=
            QApplication::palette(selector).color(QPalette::Base))
            KeepSystemColours(selector);
    }
}

bool ButtonPanel::eventFilter(QObject* watched, QEvent* event) {
    // The cut depends on the field's width and font.
    if (watched == m_nameField &&
        (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        ShowCodeplugName();
    return QFrame::eventFilter(watched, event);
}

ButtonChoices ButtonPanel::Choices() const {
    ButtonChoices choices;
    for (Slot slot : SLOT_ORDER)
        choices.SetRow(slot, Selector(slot)->currentIndex());
    return choices;
}

void ButtonPanel::ShowChoices(const ButtonChoices& choices) {
    for (Slot slot : SLOT_ORDER) {
        const QSignalBlocker quiet(Selector(slot));
        Selector(slot)->setCurrentIndex(choices.Row(slot));
    }
}

ButtonPanel::DropTarget ButtonPanel::DropTargetAt(const QPoint& point, QRect* targetRect) const {
    if (!contentsRect().contains(point))
        return DropTarget::none;
    const std::pair<const QWidget*, DropTarget> targets[] = {
        {m_nameField, DropTarget::codeplugName},
        {Selector(Slot::TopShort), DropTarget::firstSelector}};
    for (const auto& [control, target] : targets) {
        if (control->geometry().contains(point)) {
            if (targetRect)
                *targetRect = control->geometry();
            return target;
        }
    }
    return DropTarget::none;
}

std::string ButtonPanel::DraggedFile(const QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            return LocalFileOfUrl(url).value_or(std::string());
    }
    return {};
}

void ButtonPanel::AnswerEnter(QDragEnterEvent* event) {
    if (DraggedFile(event).empty() || !(event->possibleActions() & Qt::CopyAction))
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

ButtonPanel::DropTarget ButtonPanel::AnswerDrag(QDropEvent* event, const QWidget* receiver) const {
    // Files are only ever read, so a drop is a copy whatever the source
    // offers, and the drop cursor shows over the two targets alone.
    QRect rect;
    const QPoint point = mapFrom(receiver, event->position().toPoint());
    const DropTarget target = DropTargetAt(point, &rect);
    if (DraggedFile(event).empty() || !(event->possibleActions() & Qt::CopyAction) ||
        target == DropTarget::none) {
        event->ignore();
        return DropTarget::none;
    }
    event->setDropAction(Qt::CopyAction);
    if (event->type() == QEvent::DragMove) {
        // No new answer is needed while the pointer stays on the target.
        static_cast<QDragMoveEvent*>(event)->accept(
            QRect(mapTo(receiver, rect.topLeft()), rect.size()));
    } else {
        event->accept();
    }
    return target;
}
