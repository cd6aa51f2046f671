// Keeps menu items' enabled states current for their shortcuts, which can
// fire without the menu ever opening.
#pragma once

#include <functional>

class QWidget;

// Calls `refresh` before each key press in `window` is matched against the
// shortcuts, for as long as `window` lives.
void RefreshBeforeShortcuts(QWidget* window, std::function<void()> refresh);
