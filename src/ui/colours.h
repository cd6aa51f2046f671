// SPDX-License-Identifier: GPL-3.0-or-later
// The light blue the main window and the About box keep as their own
// background, and the text colours that go with it whatever the system's
// palette: white text of a dark theme on light blue would be unreadable.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

inline const QColor LIGHT_BLUE(166, 202, 240);
// Black on light blue: about 12:1.
inline const QColor TEXT_ON_LIGHT_BLUE(0, 0, 0);

// `base` with the light-blue background and dark text in every colour group.
inline QPalette LightBluePalette(QPalette base) {
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        base.setColor(role, LIGHT_BLUE);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        base.setColor(role, TEXT_ON_LIGHT_BLUE);
    return base;
}

// Sets every role of the system's palette on `widget`, so that it keeps the
// system's colours (its own background and text together) under a parent
// of light blue.
inline void KeepSystemColours(QWidget* widget) {
    QPalette system = QApplication::palette(widget);
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            if (r != QPalette::NoRole)
                system.setBrush(g, r, system.brush(g, r));
        }
    }
    widget->setPalette(system);
}

// The contrast ratio of two colours as the web's accessibility guidelines
// define it: 1 (none) to 21 (black on white).
inline double ContrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
