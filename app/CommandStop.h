#pragma once
// Escape as the way to stop a long command of the window (the search and its classification).

#include <QObject>

class QWidget;

namespace tbx {

// While it lives, Escape pressed anywhere in window (the key goes to whichever of its controls
// has the focus) is taken for the command and goes no further: no control and no shortcut sees
// it. Keys for other windows (a message box the command opened, say) are left alone. With
// holdInput every other key and mouse button in window goes nowhere either, so that nothing else
// starts there while the command waits (repaints, timers and closing still happen).
class TCommandStop final : public QObject {
public:
    explicit TCommandStop(QWidget* window, bool holdInput = false);
    ~TCommandStop() override;
    TCommandStop(const TCommandStop&) = delete;
    TCommandStop& operator=(const TCommandStop&) = delete;

    bool Pressed() const { return pressed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool holdInput_;
    bool pressed_ = false;
};

}  // namespace tbx
