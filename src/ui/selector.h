// SPDX-License-Identifier: GPL-3.0-or-later
// A button selector: a drop-down list over the function catalogue that
// changes only when the user means it to.
#pragma once

#include <QComboBox>

class CSelector : public QComboBox {
    Q_OBJECT
public:
    explicit CSelector(QWidget* parent);

    // The height of the open list in pixels, as the template gives it; the
    // rest of the catalogue scrolls.
    void SetListHeight(int height) { m_listHeight = height; }
    int ListHeight() const { return m_listHeight; }

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Tells screen readers which entry a change with the list closed chose.
    void AnnounceEntry(int row);

    int m_listHeight = 0;
};
