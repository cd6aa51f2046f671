// SPDX-License-Identifier: GPL-3.0-or-later
#include "buttonpanel.h"

#include "colours.h"
#include "dialogunits.h"
#include "filenames.h"
#include "framedlabel.h"
#include "maindialogtemplate.h"
#include "selector.h"
#include "texts.h"

#include <QDragMoveEvent>
#include <QMimeData>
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

void ButtonPanel::LayOut() {
    const DLG_TEMPLATE& tmpl = IDD_MAIN_TEMPLATE;
    setFont(DialogFont(tmpl.pszFont, tmpl.nPointSize));
    const DialogUnits du(font());
    const int edge = frameWidth();
    setFixedSize(du.x(tmpl.cx) + 2 * edge, du.y(tmpl.cy) + 2 * edge);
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

void ButtonPanel::Retranslate(Language language, bool resetSelection) {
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
