#pragma once
// The platform's busy cursor over the program while a command works, and the arrow for the
// boxes a busy command shows.

namespace tbx {

// Shows the busy cursor from construction to destruction, however the scope ends. The cursor is
// on screen when the constructor returns: the window system gets one pass of the event loop
// (user input stays queued) before the work begins.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// While a busy cursor is on, shows the arrow until destruction: a message box waits for the
// user, so it must not look busy. Does nothing otherwise.
class TArrowWhileBusy {
public:
    TArrowWhileBusy();
    ~TArrowWhileBusy();
    TArrowWhileBusy(const TArrowWhileBusy&) = delete;
    TArrowWhileBusy& operator=(const TArrowWhileBusy&) = delete;

private:
    bool active_ = false;
};

}  // namespace tbx
