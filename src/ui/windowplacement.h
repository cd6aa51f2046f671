// SPDX-License-Identifier: GPL-3.0-or-later
// Where a top-level window goes: centred on the primary screen, or a
// remembered place kept wholly on a screen. Frame sizes include the window
// system's title bar and borders.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Whether the window system lets a program move its own window, read where
// it is and keep it above other windows. Wayland compositors do none of
// these: a position asked for is ignored, and the one read back is only the
// frame's offset (-3, -30 and the like).
bool WindowSystemPlacesWindows();

// The frame's top-left corner that centres a frame of `frame` on the
// primary screen's work area.
QPoint CentredOnPrimary(const QSize& frame);

// The top-left corner nearest to `frame`'s that puts the whole frame on the
// work area of the screen its corner is on (the primary one when none).
QPoint KeptOnScreen(const QRect& frame);
// The same for a given work area; a frame larger than it keeps its top-left
// corner on the area.
QPoint KeptInside(const QRect& frame, const QRect& area);

// On X11 the frame is known only once the window is mapped. When its first
// exposure shows a frame of another size than the window had, `place` is
// asked again with the real size, and the window moved there unless it has
// moved meanwhile.
void PlaceAgainWhenFramed(QWidget* window, std::function<QPoint(const QSize& frame)> place);

// Places a window about to be shown for the first time: a remembered place
// (the window was moved) is pulled back so the whole window is on a screen;
// otherwise the window is centred. Both are done again once the window
// system has framed the window and its frame's size is known.
void PlaceBeforeShowing(QWidget* window);

// Switches the always-on-top state, telling a window that already exists
// to the window system alone, so it is not hidden and created again.
void SetStaysOnTop(QWidget* window, bool onTop);
