#include "menustate.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

// The shortcut map asks the focus widget first with ShortcutOverride; that
// is the last moment before an item's enabled state decides.
class ShortcutWatcher : public QObject {
public:
    ShortcutWatcher(QWidget* window, std::function<void()> refresh)
        : QObject(window), m_window(window), m_refresh(std::move(refresh)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window)
            m_refresh();
        return false;
    }

private:
    QWidget* m_window;
    std::function<void()> m_refresh;
};

} // namespace

void RefreshBeforeShortcuts(QWidget* window, std::function<void()> refresh) {
    qApp->installEventFilter(new ShortcutWatcher(window, std::move(refresh)));
}
