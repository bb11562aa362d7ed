#include "app/CommandStop.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tbx {

TCommandStop::TCommandStop(QWidget* window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }

TCommandStop::~TCommandStop() { QCoreApplication::instance()->removeEventFilter(this); }

bool TCommandStop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != window_)
        return false;
    // Accepting the override keeps a shortcut on Escape from firing; the press then comes here.
    event->accept();
    if (type == QEvent::KeyPress) pressed_ = true;
    return true;
}

}  // namespace tbx
