#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Threads.h"

using namespace tbx;

namespace {

// A thread whose body is a callable; it stops and waits for its body before its members go.
class BodyThread : public TThread {
public:
    using Body = std::function<void(BodyThread&)>;
    explicit BodyThread(Body body, std::function<void()> onDestroy = {})
        : TThread(true), body_(std::move(body)), onDestroy_(std::move(onDestroy)) {}
    ~BodyThread() override {
        if (!FreeOnTerminate && !Suspended()) {
            Terminate();
            WaitFor();
        }
        if (onDestroy_) onDestroy_();
    }
    void Sync(const TThreadMethod& step) { Synchronize(step); }

protected:
    void Execute() override { body_(*this); }

private:
    Body body_;
    std::function<void()> onDestroy_;
};

// Polls until done() holds, for at most ten seconds (a loaded machine under a sanitizer is slow).
template <typename Done>
bool Eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        SleepMs(1);
    }
    return true;
}

int OsThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

int OwnNiceValue() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread();
        mainId = std::this_thread::get_id();
    }
    void TearDown() override {
        SetMainThreadWakeUp(nullptr);
        SetMessagePump(nullptr);
        EXPECT_TRUE(WaitForAllThreads(10000));
    }
    std::thread::id mainId;
};

}  // namespace

TEST_F(Threads, SynchronizeHandsTheStepToTheMainThreadAndBlocksUntilItRan) {
    std::atomic<int> wakes{0};
    SetMainThreadWakeUp([&] { ++wakes; });
    std::atomic<std::thread::id> ranOn{};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        tbx::Synchronize([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // The wake-up comes once the step is queued; nothing runs it until the main thread checks.
    ASSERT_TRUE(Eventually([&] { return wakes == 1; }));
    SleepMs(50);
    EXPECT_FALSE(returned);
    EXPECT_EQ(ranOn.load(), std::thread::id());

    EXPECT_TRUE(CheckSynchronize());
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(ranOn.load(), mainId);
    EXPECT_FALSE(CheckSynchronize());
}

TEST_F(Threads, SynchronizeRaisesTheStepsErrorAgainOnTheCallingThread) {
    std::string caughtClass, caughtMessage;
    bool caughtAsOwnClass = false, laterStepRan = false;
    std::thread worker([&] {
        try {
            tbx::Synchronize([] { throw EFOpenError("Cannot open file \"a.gif\""); });
        } catch (const EFOpenError& e) {
            caughtAsOwnClass = true;
            caughtClass = e.ClassName();
            caughtMessage = e.Message;
        }
        // The queue goes on working after a failed step.
        tbx::Synchronize([&] { laterStepRan = true; });
    });
    // The error goes to the thread that handed the step over, not to the main thread.
    ASSERT_TRUE(Eventually([&] { return CheckSynchronize() && laterStepRan; }));
    worker.join();
    EXPECT_TRUE(caughtAsOwnClass);
    EXPECT_EQ(caughtClass, "EFOpenError");
    EXPECT_EQ(caughtMessage, "Cannot open file \"a.gif\"");
}

TEST_F(Threads, SynchronizeOnTheMainThreadRunsTheStepAtOnce) {
    std::atomic<int> wakes{0};
    SetMainThreadWakeUp([&] { ++wakes; });
    std::thread::id ranOn;
    tbx::Synchronize([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, mainId);
    EXPECT_THROW(tbx::Synchronize([] { throw EListError("List index out of bounds (3)"); }), EListError);
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(CheckSynchronize());
}

TEST_F(Threads, PumpMessagesRunsStepsOrAsksTheInstalledPump) {
    // Without a pump it runs the pending steps and never reports a quit.
    std::atomic<bool> queued{false};
    SetMainThreadWakeUp([&] { queued = true; });
    bool ran = false;
    std::thread worker([&] { tbx::Synchronize([&] { ran = true; }); });
    ASSERT_TRUE(Eventually([&] { return queued.load(); }));
    EXPECT_TRUE(PumpMessages());
    worker.join();
    EXPECT_TRUE(ran);

    int pumped = 0;
    SetMessagePump([&] { return ++pumped < 2; });
    EXPECT_TRUE(PumpMessages());
    EXPECT_FALSE(PumpMessages());
    EXPECT_EQ(pumped, 2);
}

TEST_F(Threads, EventResetsItselfAndWaitsWithALimit) {
    TEvent event;
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);
    // A Set before the wait is not lost; it releases one wait; Sets in a row count once.
    event.Set();
    event.Set();
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(event.WaitFor(0), TWaitResult::wrTimeout);

    const auto start = std::chrono::steady_clock::now();
    const uint32_t clockStart = MillisecondClock();
    EXPECT_EQ(event.WaitFor(60), TWaitResult::wrTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_GE(uint32_t(MillisecondClock() - clockStart), 59u);

    // A Set from another thread ends a wait without limit.
    std::thread setter([&] {
        SleepMs(30);
        event.Set();
    });
    EXPECT_EQ(event.WaitFor(-1), TWaitResult::wrSignaled);
    setter.join();
}

TEST_F(Threads, ThreadCreatedSuspendedAndNeverStartedRunsNothing) {
    for (const bool freeOnTerminate : {false, true}) {
        const int osThreads = OsThreadCount();
        std::atomic<bool> ran{false};
        bool terminated = false, destroyed = false;
        {
            BodyThread thread([&](BodyThread&) { ran = true; }, [&] { destroyed = true; });
            thread.FreeOnTerminate = freeOnTerminate;
            thread.OnTerminate = [&](TThread*) { terminated = true; };
            thread.SetPriority(tpLowest);
            thread.Terminate();
            EXPECT_TRUE(thread.Suspended());
            EXPECT_FALSE(thread.Finished());
            EXPECT_EQ(OsThreadCount(), osThreads);
            EXPECT_EQ(RunningThreadCount(), 0);
        }
        EXPECT_TRUE(destroyed);
        EXPECT_FALSE(CheckSynchronize());
        EXPECT_FALSE(ran);
        EXPECT_FALSE(terminated);
    }
}

namespace {
class StartsAtOnce : public TThread {
public:
    StartsAtOnce() : TThread(false) {}

protected:
    void Execute() override {}
};
}  // namespace

TEST_F(Threads, ThreadMustBeCreatedSuspended) {
    // A base cannot start a body whose derived part is still being built.
    EXPECT_THROW(StartsAtOnce(), Exception);
}

TEST_F(Threads, FreeOnTerminateRunsOnTerminateOnTheMainThreadThenFreesItselfOnItsOwn) {
    for (const bool bodyFails : {false, true}) {
        std::atomic<bool> destroyed{false};
        std::atomic<std::thread::id> destroyedOn{};
        std::thread::id terminateOn;
        uintptr_t sender = 0;
        bool destroyedAtTerminate = true;

        auto* thread = new BodyThread(
            [&](BodyThread&) {
                if (bodyFails) throw EConvertError("'x' is not a valid integer value");
            },
            [&] {
                destroyedOn = std::this_thread::get_id();
                destroyed = true;
            });
        const auto threadAddress = reinterpret_cast<uintptr_t>(static_cast<TThread*>(thread));
        thread->FreeOnTerminate = true;
        thread->OnTerminate = [&](TThread* s) {
            terminateOn = std::this_thread::get_id();
            sender = reinterpret_cast<uintptr_t>(s);
            destroyedAtTerminate = destroyed;
        };
        thread->Start();
        thread = nullptr;  // its own thread destroys it

        // Runs the termination step meanwhile; the object is gone when it returns.
        ASSERT_TRUE(WaitForAllThreads(10000)) << bodyFails;
        EXPECT_EQ(terminateOn, mainId);
        EXPECT_EQ(sender, threadAddress);
        EXPECT_FALSE(destroyedAtTerminate);
        EXPECT_TRUE(destroyed);
        EXPECT_NE(destroyedOn.load(), mainId);
        EXPECT_NE(destroyedOn.load(), std::thread::id());
    }
}

TEST_F(Threads, WaitForOnTheMainThreadRunsTheStepsOfTheThreadsItWaitsFor) {
    // Steps of several threads, interleaved, each run on the main thread one after the other:
    // the counter has no lock of its own.
    constexpr int kThreads = 4, kSteps = 200;
    int counter = 0, terminations = 0;
    bool allOnMain = true;
    std::vector<std::unique_ptr<BodyThread>> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(std::make_unique<BodyThread>([&](BodyThread& self) {
            for (int step = 0; step < kSteps; ++step)
                self.Sync([&] {
                    allOnMain = allOnMain && IsMainThread();
                    ++counter;
                });
        }));
        threads.back()->OnTerminate = [&](TThread*) {
            allOnMain = allOnMain && IsMainThread();
            ++terminations;
        };
    }
    // A body's error is kept, and its termination step still runs.
    auto failing = std::make_unique<BodyThread>([](BodyThread&) { throw EAbort("Operation aborted"); });
    failing->OnTerminate = [&](TThread*) { ++terminations; };

    for (auto& t : threads) t->Start();
    failing->Start();
    for (auto& t : threads) {
        t->WaitFor();
        EXPECT_TRUE(t->Finished());
        EXPECT_FALSE(t->FatalException());
    }
    failing->WaitFor();
    EXPECT_EQ(counter, kThreads * kSteps);
    EXPECT_EQ(terminations, kThreads + 1);
    EXPECT_TRUE(allOnMain);
    ASSERT_TRUE(failing->FatalException());
    try {
        std::rethrow_exception(failing->FatalException());
    } catch (const EAbort& e) {
        EXPECT_EQ(e.Message, "Operation aborted");
    }
}

TEST_F(Threads, AStepThatWaitsForAnotherThreadRunsThatThreadsStepsToo) {
    // A step run from the loop that waits for a second thread, whose step was queued behind it:
    // the wait must find that step still queued and run it.
    std::atomic<int> wakes{0};
    SetMainThreadWakeUp([&] { ++wakes; });
    bool secondStepRan = false, seenByFirst = false;
    BodyThread second([&](BodyThread& self) { self.Sync([&] { secondStepRan = true; }); });
    BodyThread first([&](BodyThread& self) {
        self.Sync([&] {
            second.WaitFor();
            seenByFirst = secondStepRan;
        });
    });
    first.Start();
    ASSERT_TRUE(Eventually([&] { return wakes == 1; }));
    second.Start();
    ASSERT_TRUE(Eventually([&] { return wakes == 2; }));
    EXPECT_TRUE(CheckSynchronize());
    first.WaitFor();
    EXPECT_TRUE(seenByFirst);
    EXPECT_TRUE(second.Finished());
}

namespace {
// Once the owner may destroy it, its body reaches only the base part, so the base destructor may
// stop it (the derived part is gone by then).
class SpinUntilTerminated : public TThread {
public:
    explicit SpinUntilTerminated(std::atomic<bool>& running) : TThread(true), running_(running) {}

protected:
    void Execute() override {
        TThread* self = this;
        running_ = true;  // the owner waits for this before it lets go
        while (!self->Terminated()) SleepMs(1);
    }

private:
    std::atomic<bool>& running_;
};
}  // namespace

TEST_F(Threads, TerminateIsSeenByTheBodyAndDestroyingARunningThreadStopsIt) {
    std::atomic<bool> running{false};
    bool ended = false;
    SpinUntilTerminated thread(running);
    thread.OnTerminate = [&](TThread*) { ended = true; };
    thread.Start();
    thread.Start();  // no effect once started
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    EXPECT_FALSE(thread.Suspended());
    EXPECT_FALSE(thread.Finished());
    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    thread.WaitFor();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(thread.Finished());

    // Destroyed while it runs, without Terminate: the destructor terminates it and waits for its
    // body and its termination step.
    std::atomic<bool> running2{false};
    bool ended2 = false;
    auto owned = std::make_unique<SpinUntilTerminated>(running2);
    owned->OnTerminate = [&](TThread*) { ended2 = true; };
    owned->Start();
    ASSERT_TRUE(Eventually([&] { return running2.load(); }));
    owned.reset();
    EXPECT_TRUE(ended2);
    EXPECT_EQ(RunningThreadCount(), 0);
}

TEST_F(Threads, PriorityIsStoredAndLowersTheThread) {
    const int baseNice = OwnNiceValue();  // a new thread starts with its creator's value
    std::atomic<int> seenNice{-100};
    BodyThread thread([&](BodyThread&) { seenNice = OwnNiceValue(); });
    EXPECT_EQ(thread.Priority(), tpNormal);
    thread.SetPriority(tpLower);
    EXPECT_EQ(thread.Priority(), tpLower);
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(seenNice, std::min(baseNice + 5, 19));
}

TEST(Exceptions, CloneIsAnIndependentCopyThatRaisesAsItsOwnClass) {
    std::vector<std::unique_ptr<Exception>> originals;
    originals.push_back(std::make_unique<Exception>("general"));
    originals.push_back(std::make_unique<EAbort>("aborted"));
    originals.push_back(std::make_unique<EListError>("List index out of bounds (7)"));
    originals.push_back(std::make_unique<EFOpenError>("Cannot open file \"b.gif\""));
    for (auto& original : originals) {
        const std::type_info& type = typeid(*original);
        const std::string name = original->ClassName(), message = original->Message;
        std::unique_ptr<Exception> copy = original->Clone();
        original.reset();  // the copy owns its own message
        try {
            copy->Raise();
        } catch (const Exception& raised) {
            EXPECT_EQ(typeid(raised), type) << name;
            EXPECT_STREQ(raised.ClassName(), name.c_str());
            EXPECT_EQ(raised.Message, message);
            EXPECT_STREQ(raised.what(), message.c_str());
        }
    }
}
