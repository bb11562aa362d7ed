#pragma once
// The bridge between the engine's main-thread steps and Qt's event loop.

#include <QObject>
#include <atomic>

namespace tbx {

// While it exists, steps other threads hand to the main thread are run from Qt's loop (woken by
// a queued call), and the engine's message pump is one pass of that loop. Make it on the GUI
// thread once the QApplication exists; it records that thread as the main thread.
class TMainThreadBridge final : public QObject {
    Q_OBJECT
public:
    TMainThreadBridge();
    ~TMainThreadBridge() override;

    // A quit request (quit(), or the last window closed) has reached the application and the
    // loop it ends has not returned yet.
    bool QuitRequested() const { return quitRequested_.load(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void RunPendingSteps();

private:
    std::atomic<bool> quitRequested_{false};  // read by the pump, which other threads may call
};

}  // namespace tbx
