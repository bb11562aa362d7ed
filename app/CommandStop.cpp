/*
 * An application-wide event filter, installed for the object's lifetime, catches key input (and,
 * with holdInput, mouse input) aimed at widgets of the one window. Escape is swallowed and its
 * press recorded for Pressed(); other keys pass unless input is held.
 */
#include "app/CommandStop.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tbx {

TCommandStop::TCommandStop(QWidget* window, bool holdInput) : window_(window), holdInput_(holdInput) {
    QCoreApplication::instance()->installEventFilter(this);
}

TCommandStop::~TCommandStop() { QCoreApplication::instance()->removeEventFilter(this); }

bool TCommandStop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool key = type == QEvent::ShortcutOverride || type == QEvent::KeyPress || type == QEvent::KeyRelease;
    const bool input = key || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick || type == QEvent::Wheel || type == QEvent::ContextMenu;
    // Input for widgets of other windows, and every non-input event, passes on untouched.
    if (!(key || (holdInput_ && input)) || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_)
        return false;
    const bool escape = key && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (!escape && !holdInput_) return false;
    // Accepting the override keeps a shortcut on the key from firing; the press then comes here.
    event->accept();
    // Override and release of Escape are swallowed too, but only the press counts.
    if (escape && type == QEvent::KeyPress) pressed_ = true;
    return true;
}

}  // namespace tbx
