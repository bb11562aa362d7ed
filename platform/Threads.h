#pragma once
// Threads, the main thread's step queue, an auto-reset event and the millisecond clock.
//
// The main thread is the one that runs the window's message loop. Other threads hand it work as
// steps (Synchronize) and wait until it has run them; the main thread runs them from its loop,
// woken by a hook the window installs, and whenever it waits for a thread itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tbx {

// Records the calling thread as the main thread. Until a call, the thread that started the
// program counts as the main thread.
void SetMainThread();
bool IsMainThread();

// Monotonic milliseconds; wraps at 2^32 like a 32-bit tick counter, so compare by subtraction.
uint32_t MillisecondClock();
// Sleeps ms milliseconds; 0 (or less) yields the processor.
void SleepMs(int ms);

enum class TWaitResult { wrSignaled, wrTimeout };

// Auto-reset event, created not signalled. A Set releases one wait, the one pending or the next
// one to come; Sets without a wait in between count once.
class TEvent {
public:
    TEvent() = default;
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void Set();
    // ms < 0 waits without limit. A wait that returns wrSignaled has reset the event.
    TWaitResult WaitFor(int ms);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signaled_ = false;
};

using TThreadMethod = std::function<void()>;

// Hands step to the main thread and blocks until it has run there; an exception the step raised
// is raised again on the calling thread (the same object, so the same class and message). Called
// on the main thread it runs the step at once.
void Synchronize(const TThreadMethod& step);
// Main thread: runs the steps other threads are waiting on, in the order they came (as many as
// were waiting when it was called, so a thread that keeps handing steps over cannot hold it);
// returns whether any ran. A step may wait for threads itself: the steps still queued stay in the
// queue, so a nested CheckSynchronize runs them. Off the main thread it does nothing.
bool CheckSynchronize();
// Called (from any thread) whenever a step is queued, so that the main loop comes round to
// CheckSynchronize. Called under a lock that installing a new hook also takes, so once
// SetMainThreadWakeUp(nullptr) has returned the old hook is never called again.
void SetMainThreadWakeUp(std::function<void()> wake);
// The message pump of the main thread, for code that waits without a thread of its own: it
// processes the pending messages once and returns false when the application has been asked to
// quit (the request stays in force for the loop). Installed by the window; without one,
// PumpMessages only runs CheckSynchronize and returns true.
void SetMessagePump(std::function<bool()> pump);
bool PumpMessages();

enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A thread object. Its body is Execute; after the body has returned (normally or with an
// exception, which is caught and kept), the termination step runs OnTerminate on the main thread
// through Synchronize; then a FreeOnTerminate thread destroys its object on its own thread.
//
// Threads are always created suspended in effect: a C++ base cannot start a body before the
// derived object is complete, so the constructor refuses createSuspended == false (Exception)
// instead of racing the derived constructor. Create suspended and call Start.
//
// A thread created suspended and never started has no OS thread; destroying it runs nothing.
// Destroying a started thread that is not FreeOnTerminate terminates it and waits for it (on the
// main thread running steps meanwhile). That wait happens in this base destructor, after the
// derived part is gone, so from then on the body may touch nothing of the derived part: a
// derived class whose body uses its own members stops and waits for the thread in its own
// destructor (or is FreeOnTerminate, whose object only its own thread destroys).
class TThread {
public:
    explicit TThread(bool createSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Lets a thread created suspended begin; no effect once started.
    void Start();
    // Sets Terminated(), which the body polls.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    // Created and not started yet.
    bool Suspended() const { return !started_.load(); }
    // The body and the termination step have run.
    bool Finished() const { return finished_.load(); }
    // Waits until Finished(); on the main thread it runs pending steps meanwhile, so a body that
    // synchronizes cannot deadlock it. Returns at once for a thread never started. Not for a
    // FreeOnTerminate thread (its object may be gone) nor from the thread itself (Exception).
    void WaitFor();

    // Stored always; applied on Linux as the thread's nice value relative to the one it started
    // with (tpNormal: unchanged). Raising above that needs privileges and is skipped without them.
    void SetPriority(TThreadPriority p);
    TThreadPriority Priority() const { return priority_.load(); }

    // The exception that ended the body (or the termination step), or none. Read once Finished().
    std::exception_ptr FatalException() const;

    std::atomic<bool> FreeOnTerminate{false};
    // Runs on the main thread after Execute returned; set it before Start.
    std::function<void(TThread* sender)> OnTerminate;

protected:
    virtual void Execute() = 0;
    void Synchronize(const TThreadMethod& step) { tbx::Synchronize(step); }

private:
    void Run();
    void ApplyPriorityLocked();

    mutable std::mutex mutex_;  // guards thread_, tid_, baseNice_, fatal_
    std::thread thread_;
    int tid_ = 0;       // the OS thread's id while its body may run, else 0
    int baseNice_ = 0;  // its nice value when it began
    std::exception_ptr fatal_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<TThreadPriority> priority_{tpNormal};
    bool freeing_ = false;  // the thread is destroying its own object (touched by it alone)
};

// Main thread: waits up to ms milliseconds (ms < 0: no limit) until every started thread has
// ended, the ones that free themselves included, running pending steps meanwhile; returns
// whether none is left. For the end of the program, after the painters have been stopped.
bool WaitForAllThreads(int ms);
// Started threads that have not ended yet.
int RunningThreadCount();

}  // namespace tbx
