// The bridge between the engine's main-thread steps and Qt's loop.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/Threads.h"

using namespace tbx;

TEST(MainThreadBridge, StepsOfOtherThreadsRunFromQtsLoop) {
    // Only Qt's own event processing runs here: the queued wake-up brings it to the steps.
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        tbx::Synchronize([&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainThreadBridge, PumpReportsAQuitRequestAndLeavesItInForceForTheLoop) {
    bool beforeQuit = false, afterQuit = true;
    QTimer::singleShot(0, [&] {
        beforeQuit = PumpMessages();
        // What closing the last window does.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        afterQuit = PumpMessages();
        EXPECT_FALSE(PumpMessages());
    });
    // Should the pump swallow the request, the loop would never end.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(beforeQuit);
    EXPECT_FALSE(afterQuit);
    // That loop has ended; the next one is not asked to quit.
    EXPECT_TRUE(PumpMessages());
}
