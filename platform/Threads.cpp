#include "platform/Threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>

#include "platform/Exceptions.h"

namespace tbx {

namespace {

// A step a thread is waiting on; it lives on that thread's stack until done.
struct PendingStep {
    explicit PendingStep(const TThreadMethod& s) : step(&s) {}
    const TThreadMethod* step;
    bool done = false;
    std::exception_ptr error;
    std::condition_variable ran;
};

struct SharedState {
    std::mutex mutex;                   // queue, running, every thread's finished flag
    std::condition_variable attention;  // a step was queued or a thread ended
    std::deque<PendingStep*> queue;
    int running = 0;

    std::mutex hookMutex;  // wake, pump
    std::function<void()> wake;
    std::function<bool()> pump;
};

// Never destroyed: a thread that frees itself may still be ending while the program exits.
SharedState& Shared() {
    static SharedState* state = new SharedState;
    return *state;
}

std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};

void WakeMainThread() {
    SharedState& s = Shared();
    std::lock_guard<std::mutex> hook(s.hookMutex);
    if (!s.wake) return;
    // The step is queued already; a failing hook only delays it until the main thread pumps.
    try {
        s.wake();
    } catch (...) {
    }
}

// Waits on the main thread until done() holds, running the steps threads hand over meanwhile:
// the threads waited for may need the main thread before they can end.
template <typename Done>
bool WaitRunningSteps(Done done, int ms) {
    SharedState& s = Shared();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        CheckSynchronize();
        std::unique_lock<std::mutex> lock(s.mutex);
        if (done()) return true;
        if (!s.queue.empty()) continue;
        if (ms < 0) {
            s.attention.wait(lock);
        } else if (s.attention.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (done()) return true;
            if (s.queue.empty()) return false;
        }
    }
}

}  // namespace

void SetMainThread() { mainThread.store(std::this_thread::get_id()); }

bool IsMainThread() { return mainThread.load() == std::this_thread::get_id(); }

uint32_t MillisecondClock() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(int ms) {
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- TEvent ----

void TEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = true;
    changed_.notify_one();
}

TWaitResult TEvent::WaitFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto signaled = [this] { return signaled_; };
    if (ms < 0)
        changed_.wait(lock, signaled);
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), signaled))
        return TWaitResult::wrTimeout;
    signaled_ = false;
    return TWaitResult::wrSignaled;
}

// ---- the main thread's steps ----

void Synchronize(const TThreadMethod& step) {
    if (IsMainThread()) {
        step();
        return;
    }
    SharedState& s = Shared();
    PendingStep item(step);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.queue.push_back(&item);
        s.attention.notify_all();
    }
    WakeMainThread();
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        item.ran.wait(lock, [&] { return item.done; });
        error = item.error;
    }
    if (error) std::rethrow_exception(error);
}

bool CheckSynchronize() {
    if (!IsMainThread()) return false;
    SharedState& s = Shared();
    size_t budget;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        budget = s.queue.size();
    }
    bool any = false;
    for (; budget > 0; --budget) {
        // One at a time: a step that waits for other threads finds their steps still queued.
        PendingStep* item;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.queue.empty()) break;
            item = s.queue.front();
            s.queue.pop_front();
        }
        std::exception_ptr error;
        try {
            (*item->step)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            // Notified under the lock: the waiting thread cannot leave (and drop item) before.
            // The error moves over whole, so the last reference to it, and its destruction, stay on
            // that thread: the reference count lives in the uninstrumented runtime, where
            // ThreadSanitizer cannot see it order a release here before the other thread's reads.
            std::lock_guard<std::mutex> lock(s.mutex);
            item->error = std::move(error);
            item->done = true;
            item->ran.notify_one();
        }
        any = true;
    }
    return any;
}

void SetMainThreadWakeUp(std::function<void()> wake) {
    SharedState& s = Shared();
    std::lock_guard<std::mutex> hook(s.hookMutex);
    s.wake = std::move(wake);
}

void SetMessagePump(std::function<bool()> pump) {
    SharedState& s = Shared();
    std::lock_guard<std::mutex> hook(s.hookMutex);
    s.pump = std::move(pump);
}

bool PumpMessages() {
    std::function<bool()> pump;
    {
        SharedState& s = Shared();
        std::lock_guard<std::mutex> hook(s.hookMutex);
        pump = s.pump;
    }
    if (!pump) {
        CheckSynchronize();
        return true;
    }
    return pump();
}

// ---- TThread ----

TThread::TThread(bool createSuspended) {
    if (!createSuspended) throw Exception("A thread must be created suspended and started with Start");
}

TThread::~TThread() {
    if (freeing_) return;  // its own thread destroys it and has let go of the OS thread
    bool joinable;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        joinable = thread_.joinable();
    }
    if (!joinable) return;
    Terminate();
    WaitFor();
    thread_.join();
}

void TThread::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_.load()) return;
    SharedState& s = Shared();
    {
        std::lock_guard<std::mutex> shared(s.mutex);
        ++s.running;
    }
    started_.store(true);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        started_.store(false);
        std::lock_guard<std::mutex> shared(s.mutex);
        --s.running;
        throw;
    }
}

void TThread::Terminate() { terminated_.store(true); }

void TThread::WaitFor() {
    if (!started_.load()) return;
    if (FreeOnTerminate.load()) throw Exception("Cannot wait for a thread that frees itself");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.get_id() == std::this_thread::get_id()) throw Exception("A thread cannot wait for itself");
    }
    if (IsMainThread()) {
        WaitRunningSteps([this] { return finished_.load(); }, -1);
    } else {
        SharedState& s = Shared();
        std::unique_lock<std::mutex> lock(s.mutex);
        s.attention.wait(lock, [this] { return finished_.load(); });
    }
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fatal_;
}

void TThread::SetPriority(TThreadPriority p) {
    std::lock_guard<std::mutex> lock(mutex_);
    priority_.store(p);
    if (tid_ != 0) ApplyPriorityLocked();
}

void TThread::ApplyPriorityLocked() {
    // Nice offsets by priority; lower priority, higher nice value.
    static constexpr int offsets[] = {19, 10, 5, 0, -5, -10, -15};
    const int nice = std::clamp(baseNice_ + offsets[priority_.load()], -20, 19);
    if (getpriority(PRIO_PROCESS, tid_) == nice) return;
    setpriority(PRIO_PROCESS, tid_, nice);  // best effort: raising needs privileges
}

void TThread::Run() {
    {
        // Taking the lock also waits until Start has stored thread_.
        std::lock_guard<std::mutex> lock(mutex_);
        tid_ = static_cast<int>(gettid());
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, tid_);
        baseNice_ = (nice == -1 && errno != 0) ? 0 : nice;
        ApplyPriorityLocked();
    }
    try {
        Execute();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        fatal_ = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tid_ = 0;
    }
    try {
        tbx::Synchronize([this] {
            if (OnTerminate) OnTerminate(this);
        });
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fatal_) fatal_ = std::current_exception();
    }
    SharedState& s = Shared();
    if (FreeOnTerminate.load()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            thread_.detach();
        }
        freeing_ = true;
        delete this;
        std::lock_guard<std::mutex> shared(s.mutex);
        --s.running;
        s.attention.notify_all();
    } else {
        // The owner may destroy the object from here on; its destructor joins this thread.
        std::lock_guard<std::mutex> shared(s.mutex);
        finished_.store(true);
        --s.running;
        s.attention.notify_all();
    }
}

bool WaitForAllThreads(int ms) {
    SharedState& s = Shared();
    if (!IsMainThread()) {
        std::unique_lock<std::mutex> lock(s.mutex);
        auto none = [&] { return s.running == 0; };
        if (ms < 0) {
            s.attention.wait(lock, none);
            return true;
        }
        return s.attention.wait_for(lock, std::chrono::milliseconds(ms), none);
    }
    return WaitRunningSteps([&] { return s.running == 0; }, ms);
}

int RunningThreadCount() {
    SharedState& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.running;
}

}  // namespace tbx
