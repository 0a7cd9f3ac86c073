/*
 * Tests the run loop with real time: delayed and repeating timers, calls handed over from other
 * threads, waits nested inside callbacks, stopping and teardown. The thread that creates the loop
 * acts as its main thread, and callbacks run only while that thread turns the loop through run,
 * runFor or one of the runUntil calls. A timer lives as long as its Handle, so tests keep handles
 * in named variables even when they do not use them again.
 */
#include "platform/api/RunLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::platform {
namespace {

TEST(RunLoop, DelaysRunInOrderOfDueTimeAndOnceEach) {
    RunLoop loop;
    std::vector<std::string> order;
    Handle late = loop.performAfterDelay(0.06, [&] { order.push_back("late"); });
    Handle early = loop.performAfterDelay(0.02, [&] { order.push_back("early"); });
    Handle sameA = loop.performAfterDelay(0.04, [&] { order.push_back("a"); });
    Handle sameB = loop.performAfterDelay(0.04, [&] { order.push_back("b"); });
    // More than twice the longest delay, which leaves room for a slow machine. Timers with the
    // same delay are expected in the order they were scheduled.
    loop.runFor(0.15);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "a", "b", "late"}));
}

TEST(RunLoop, AWaitHoldingTimersServesOtherWorkAndFiresTheTimersAfterIt) {
    RunLoop loop;
    std::vector<std::string> order;
    Handle timer = loop.performAfterDelay(0.01, [&] { order.push_back("timer"); });
    bool answered = false;
    std::thread other([&] { loop.performOnMainThread([&] { answered = true; }, false); });
    // 30 ms against a delay of 10 ms. Being overdue, the timer would run first in an ordinary
    // wait, so the order checked below shows that it was held.
    g_usleep(30000);  // the timer is due before the wait begins
    EXPECT_TRUE(loop.runUntilHoldingTimers([&] { return answered; }, 5));
    order.push_back("answered");
    other.join();
    EXPECT_FALSE(loop.runUntilHoldingTimers([] { return false; }, 0.02)) << "its own time-out still ends it";
    // The held timer is not lost: the next ordinary turn of the loop fires it, after "answered"
    // was recorded.
    loop.runFor(0.02);
    EXPECT_EQ(order, (std::vector<std::string>{"answered", "timer"}));
}

// Infinity and 1e300 seconds never come due, while a negative delay and NaN count as zero. NaN
// needs its own care, as its comparisons with any number are false.
TEST(RunLoop, OutOfRangeDelaysCountAsNowOrNever) {
    RunLoop loop;
    std::vector<std::string> fired;
    Handle never = loop.performAfterDelay(std::numeric_limits<double>::infinity(), [&] { fired.push_back("inf"); });
    Handle huge = loop.performAfterDelay(1e300, [&] { fired.push_back("huge"); });
    Handle negative = loop.performAfterDelay(-5, [&] { fired.push_back("negative"); });
    Handle notANumber = loop.performAfterDelay(std::nan(""), [&] { fired.push_back("nan"); });
    loop.runFor(0.02);
    EXPECT_EQ(fired, (std::vector<std::string>{"negative", "nan"}));
}

// The callbacks add different powers of ten, so the sum tells which ones ran: 100 means only the
// replacement did.
TEST(RunLoop, ReleasingOrReplacingTheHandleCancels) {
    RunLoop loop;
    int fired = 0;
    Handle destroyed = loop.performAfterDelay(0.01, [&] { fired += 1; });
    Handle replaced = loop.performAfterDelay(0.01, [&] { fired += 10; });
    destroyed.reset();
    // Assigning to the handle releases the timer it held before, so the one adding 10 is
    // cancelled.
    replaced = loop.performAfterDelay(0.01, [&] { fired += 100; });
    {
        Handle scoped = loop.performAfterDelay(0.01, [&] { fired += 1000; });
    }
    loop.runFor(0.05);
    EXPECT_EQ(fired, 100);
    replaced.reset();  // after firing: harmless
}

TEST(RunLoop, RepeatingTimerStopsItselfFromItsOwnCallback) {
    RunLoop loop;
    int ticks = 0;
    // Declared before it is assigned so that the callback can capture it by reference and release
    // it.
    Handle timer;
    timer = loop.scheduleRepeating(0.005, [&] {
        // This releases the timer while its callback is still running, so the loop must keep the
        // callback alive until it returns. About 16 ticks would fit into the 80 ms, so a count of
        // 3 shows that it stopped.
        if (++ticks == 3) timer.reset();
    });
    loop.runFor(0.08);
    EXPECT_EQ(ticks, 3);
}

TEST(RunLoop, OneShotReplacedFromItsOwnCallbackRunsTheNewOne) {
    RunLoop loop;
    std::vector<int> runs;
    Handle timer;
    timer = loop.performAfterDelay(0.005, [&] {
        runs.push_back(1);
        // The assignment releases the handle of the timer now running. Cleaning up that finished
        // timer must not cancel the new one.
        timer = loop.performAfterDelay(0.005, [&] { runs.push_back(2); });
    });
    loop.runFor(0.05);
    EXPECT_EQ(runs, (std::vector<int>{1, 2}));
}

TEST(RunLoop, WaitingCallFromTheMainThreadRunsAtOnce) {
    RunLoop loop;
    bool ran = false;
    // Queueing this call and then waiting for it would block the very thread that has to run it,
    // so it runs directly.
    loop.performOnMainThread([&] { ran = true; }, true);
    EXPECT_TRUE(ran);
    bool queued = false;
    loop.performOnMainThread([&] { queued = true; }, false);
    EXPECT_FALSE(queued);  // a non-waiting call is queued even from the main thread
    EXPECT_TRUE(loop.runUntil([&] { return queued; }, 1));
}

TEST(RunLoop, CallsFromOtherThreadsRunOnTheMainThreadInOrder) {
    RunLoop loop;
    std::vector<int> order;
    std::atomic<bool> waitedCallDone{false};
    bool allOnMain = true;
    std::thread worker([&] {
        EXPECT_FALSE(loop.isMainThread());
        // The calls run later, when the counter has moved on, so each one captures its own copy of
        // i.
        for (int i = 0; i < 5; ++i)
            loop.performOnMainThread([&, i] {
                allOnMain = allOnMain && loop.isMainThread();
                order.push_back(i);
            }, false);
        loop.performOnMainThread([&] { order.push_back(99); }, true);
        // The waiting call returns only after it ran, after every call queued before it.
        waitedCallDone = !order.empty() && order.back() == 99;
    });
    // The main thread has to turn the loop before it joins: the worker's last call waits to be
    // served, and joining first would block both threads.
    EXPECT_TRUE(loop.runUntil([&] { return order.size() == 6; }, 5));
    worker.join();
    EXPECT_TRUE(waitedCallDone);
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
}

TEST(RunLoop, NestedWaitsServeTimersAndTimeOut) {
    RunLoop loop;
    std::vector<std::string> events;
    bool answered = false;
    Handle outer = loop.performAfterDelay(0.01, [&] {
        events.push_back("outer");
        // The handle is local to the callback, but the nested wait below returns before it goes
        // out of scope, so the timer can still fire.
        Handle answer = loop.performAfterDelay(0.01, [&] { answered = true; });
        // A command waiting for an asynchronous answer, inside a callback of the loop.
        events.push_back(loop.runUntil([&] { return answered; }, 2) ? "answered" : "timed out");
        // A condition that stays false ends by time-out, which runUntil reports as false.
        events.push_back(loop.runUntil([] { return false; }, 0.01) ? "wrong" : "timed out");
    });
    loop.runUntil([&] { return events.size() == 3; }, 2);
    EXPECT_EQ(events, (std::vector<std::string>{"outer", "answered", "timed out"}));
}

TEST(RunLoop, StopEndsRunAlsoFromAnotherThreadOrBeforeRun) {
    RunLoop loop;
    // A stop that comes before run is remembered; otherwise the first run would have nothing to
    // end it.
    loop.stop();
    loop.run();  // returns at once
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.stop();
    });
    loop.run();
    stopper.join();
    EXPECT_FALSE(loop.isRunning());
}

TEST(RunLoop, ExceptionInACallbackIsLoggedAndTheLoopGoesOn) {
    RunLoop loop;
    bool later = false;
    // The exception must be caught at the loop's edge, since callbacks are called from GLib's C
    // code. The later timer shows that the loop survived.
    Handle throwing = loop.performAfterDelay(0, [] { throw std::runtime_error("boom"); });
    Handle after = loop.performAfterDelay(0.01, [&] { later = true; });
    EXPECT_TRUE(loop.runUntil([&] { return later; }, 1));
}

TEST(RunLoop, TeardownReleasesAThreadWaitingForACallThatNeverRan) {
    // Held in an optional so that the loop can be destroyed in the middle of the test, while the
    // other thread is still waiting in it.
    std::optional<RunLoop> loop(std::in_place);
    std::atomic<bool> released{false};
    std::atomic<bool> ran{false};
    std::thread waiter([&] {
        loop->performOnMainThread([&] { ran = true; }, true);
        released = true;
    });
    // Let the call be queued; the loop is never turned.
    while (!g_main_context_pending(g_main_context_default())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Destroying the loop has to drop the queued call and wake its waiter. If it did not, the join
    // below would never return.
    loop.reset();
    waiter.join();
    EXPECT_TRUE(released);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kestrune::platform
