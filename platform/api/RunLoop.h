#pragma once
// The main thread's run loop: the GLib main loop of the default context in every backend. Timers,
// delayed performs and work handed over from other threads all run here, on the main thread.
//
// Every timer is returned as a Handle: destroying or resetting it cancels the timer, so the field
// that owns the timer releases it when it is replaced or cleared. A handle may be destroyed from
// inside its own callback.

#include <functional>
#include <memory>

#include "platform/api/Handle.h"

namespace kestrune::platform {

class RunLoop {
public:
    // Must be created on the thread that is to be the main thread.
    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Runs fn once, on the main thread, after the delay (negative or NaN delays count as 0).
    // Calls with the same due time run in the order they were made.
    Handle performAfterDelay(double seconds, std::function<void()> fn);
    // Runs fn every interval seconds until the handle is released; intervals below a millisecond
    // are raised to one.
    Handle scheduleRepeating(double intervalSeconds, std::function<void()> fn);

    // The one way work from another thread reaches the main thread. Callable from any thread.
    // wait: block the caller until fn has run (from the main thread fn runs at once); otherwise
    // fn is queued and runs on a later turn of the loop, in the order of the calls.
    // A waiting caller is also released when the loop is torn down before fn could run.
    void performOnMainThread(std::function<void()> fn, bool wait);

    // Nested waits on the main thread: turn the loop until predicate() holds or the timeout has
    // passed. Returns whether the predicate held. The predicate is checked after each turn, so
    // state that another thread changes must arrive through performOnMainThread.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
    // The same, with timers and delayed performs held until it returns: for a command waiting
    // for another process, so that no unrelated handler runs inside the one that waits. Work
    // from other threads and other event sources is still served.
    bool runUntilHoldingTimers(const std::function<bool()>& predicate, double timeoutSeconds);
    void runFor(double seconds);

    // The main loop. stop() may be called from any thread, also before run(): run() then returns
    // at once.
    void run();
    void stop();
    bool isRunning() const;

    bool isMainThread() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kestrune::platform
