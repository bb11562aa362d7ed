#include "app/BusyCursor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace tbx {

TBusyCursor::TBusyCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Some window systems take the new cursor only when their connection is flushed, which
    // happens in the event loop; the command itself may process no events for a long time.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TBusyCursor::~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }

TArrowWhileBusy::TArrowWhileBusy() : active_(QGuiApplication::overrideCursor() != nullptr) {
    if (active_) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

TArrowWhileBusy::~TArrowWhileBusy() {
    if (active_) QGuiApplication::restoreOverrideCursor();
}

}  // namespace tbx
