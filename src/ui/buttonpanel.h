// SPDX-License-Identifier: GPL-3.0-or-later
// The window's client area ("client"): the codeplug name field with its
// label, and the four button selectors with theirs, laid out by the
// template IDD_MAIN. Each label is its selector's buddy and names it for
// screen readers.
#pragma once

#include "codeplug.h"

#include <QFrame>

#include <array>
#include <string>

class CSelector;
class QDragEnterEvent;
class QDropEvent;
class QLabel;

class ButtonPanel : public QFrame {
    Q_OBJECT
public:
    explicit ButtonPanel(QWidget* parent);

    CSelector* Selector(Slot slot) const { return m_selectors[SlotIndex(slot)]; }
    QLabel* Label(Slot slot) const { return m_labels[SlotIndex(slot)]; }
    // The open codeplug's file name, as it is shown; empty for none. A name
    // too long for the field is cut in the middle; the whole name is its
    // tooltip and its accessible description.
    void SetCodeplugName(const QString& name);
    // A control of the template by its identifier; nullptr for none.
    QWidget* Control(int nID) const;
    // The template's font and measures: the user's font (DialogFont) and
    // every control placed in its dialog units. Run again when the
    // application's font changes.
    // The font is made smaller where the window would not fit on its
    // screen otherwise, and the window's accessible description says so.
    void LayOut();

    // Labels, selector entries and accessible names in `language`. The
    // selectors keep their positions, or all go to entry 0.
    void Retranslate(Language language, bool resetSelection);

    ButtonChoices Choices() const;
    // Shows `choices` without reporting them as the user's.
    void ShowChoices(const ButtonChoices& choices);

    enum class DropTarget { none, codeplugName, firstSelector };
    // The target under `point` (this panel's coordinates), and its
    // rectangle: whole control rectangles, left and top edges inside.
    DropTarget DropTargetAt(const QPoint& point, QRect* targetRect = nullptr) const;
    // Answers a drag's move or drop that `receiver` got: accepted as a copy
    // over a target only (a move with the target's rectangle), ignored
    // elsewhere. The target it is over when accepted.
    DropTarget AnswerDrag(QDropEvent* event, const QWidget* receiver) const;

    // Takes a drag that enters the window anywhere with a local file to
    // copy: Qt sends the moves that decide only to a window that took the
    // enter.
    static void AnswerEnter(QDragEnterEvent* event);
    // The first local file a drag carries, which alone counts, as the bytes
    // of its URL; empty for none.
    static std::string DraggedFile(const QDropEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

signals:
    // The user changed a selector.
    void choicesChanged();

private:
    std::array<CSelector*, SLOT_COUNT> m_selectors{};
    std::array<QLabel*, SLOT_COUNT> m_labels{};
    QLabel* m_nameLabel = nullptr;
    QLabel* m_nameField = nullptr;
    QString m_codeplugName;

    void ShowCodeplugName();
    // The room the panel has on its window's screen; empty when unknown.
    QSize Room() const;
    // The window's accessible description: the font shown smaller, or none.
    void TellFit();

    // The light blue and the selectors' system colours, put back after a
    // theme's change took them.
    void KeepColours();
    bool m_coloursQueued = false;

    // The smallest font the fitting goes down to.
    static constexpr int MIN_POINTS = 6;
    Language m_language = Language::English;
    qreal m_shownPoints = 0;
    qreal m_wantedPoints = 0;
};
