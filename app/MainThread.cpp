#include "app/MainThread.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/Threads.h"

namespace tbx {

TMainThreadBridge::TMainThreadBridge() {
    SetMainThread();
    QCoreApplication* app = QCoreApplication::instance();
    // Quit requests arrive as Quit events; the event goes on to the application, which ends its
    // loop, so a pump that saw it leaves the request in force.
    app->installEventFilter(this);
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { quitRequested_ = false; });
    // Called from other threads. A queued call by name carries no data across: the steps travel
    // through the platform's own queue, whose locks ThreadSanitizer sees (Qt's it does not).
    SetMainThreadWakeUp([this] { QMetaObject::invokeMethod(this, "RunPendingSteps", Qt::QueuedConnection); });
    SetMessagePump([this] {
        QCoreApplication::processEvents();
        CheckSynchronize();
        return !quitRequested_ && !QCoreApplication::closingDown();
    });
}

TMainThreadBridge::~TMainThreadBridge() {
    // Once these return no thread calls into this object any more.
    SetMainThreadWakeUp(nullptr);
    SetMessagePump(nullptr);
}

bool TMainThreadBridge::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) quitRequested_ = true;
    return false;
}

void TMainThreadBridge::RunPendingSteps() { CheckSynchronize(); }

}  // namespace tbx
