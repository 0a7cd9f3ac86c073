#include "platform/api/RunLoop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Library/Log.h"

namespace kestrune::platform {

namespace {

void runGuarded(const std::function<void()>& fn) {
    // An exception must not unwind through GLib's C frames.
    try {
        fn();
    } catch (const std::exception& e) {
        log::write(std::string("RunLoop: callback failed: ") + e.what());
    } catch (...) {
        log::write("RunLoop: callback failed with an unknown exception");
    }
}

std::int64_t microsecondsFor(double seconds) {
    if (!(seconds > 0)) return 0;  // also NaN
    constexpr double ceiling = 1e12;  // some thirty thousand years; due times stay within 64 bits
    return std::int64_t(std::min(seconds, ceiling) * 1e6);
}

// All timers of the loop in one GLib source, so that they fire in the order of their due times
// (ties in the order they were armed) even when the loop fell behind, as separate GLib timeouts
// would not.
class TimerQueue {
public:
    struct Timer {
        std::function<void()> fn;
        std::int64_t interval;  // microseconds; 0 for a one-shot
        std::pair<std::int64_t, std::uint64_t> key;  // due time, arming order
        bool queued = false;
    };

    TimerQueue() : source_(g_source_new(&sourceFuncs, sizeof(GSource))) {
        g_source_set_callback(source_, nullptr, this, nullptr);
        // Nested waits inside a timer's callback must still serve the other timers.
        g_source_set_can_recurse(source_, TRUE);
        g_source_attach(source_, g_main_context_default());
    }
    ~TimerQueue() {
        g_source_destroy(source_);
        g_source_unref(source_);
    }

    std::shared_ptr<Timer> arm(std::int64_t delay, std::int64_t interval, std::function<void()> fn) {
        auto timer = std::make_shared<Timer>(Timer{std::move(fn), interval, {}});
        enqueue(timer, g_get_monotonic_time() + delay);
        return timer;
    }

    // While held, no timer fires; due ones fire once the last hold is released.
    void hold() {
        ++holds_;
        updateReadyTime();
    }
    void release() {
        --holds_;
        updateReadyTime();
    }

    void cancel(const std::shared_ptr<Timer>& timer) {
        if (!timer->queued) return;
        timers_.erase(timer->key);
        timer->queued = false;
        updateReadyTime();
    }

private:
    void enqueue(const std::shared_ptr<Timer>& timer, std::int64_t due) {
        timer->key = {due, nextOrder_++};
        timer->queued = true;
        timers_.emplace(timer->key, timer);
        updateReadyTime();
    }

    void updateReadyTime() {
        g_source_set_ready_time(source_, timers_.empty() || holds_ > 0 ? -1 : timers_.begin()->first.first);
    }

    // Fires what was due when the turn began; timers armed by the callbacks wait for a later turn.
    void fireDueTimers() {
        if (holds_ > 0) return;
        const std::int64_t now = g_get_monotonic_time();
        const std::uint64_t armedBefore = nextOrder_;
        while (!timers_.empty()) {
            const auto first = timers_.begin();
            if (first->first.first > now || first->first.second >= armedBefore) break;
            std::shared_ptr<Timer> timer = first->second;  // alive while it runs, even if released
            timers_.erase(first);
            timer->queued = false;
            if (timer->interval > 0) {
                // Missed firings are skipped, not caught up.
                std::int64_t due = timer->key.first + timer->interval;
                if (due <= now) due += ((now - due) / timer->interval + 1) * timer->interval;
                enqueue(timer, due);
            }
            runGuarded(timer->fn);
        }
        updateReadyTime();
    }

    static gboolean dispatch(GSource*, GSourceFunc, gpointer self) {
        static_cast<TimerQueue*>(self)->fireDueTimers();
        return G_SOURCE_CONTINUE;
    }
    static inline GSourceFuncs sourceFuncs = {nullptr, nullptr, &TimerQueue::dispatch, nullptr, nullptr, nullptr};

    GSource* source_;
    std::map<std::pair<std::int64_t, std::uint64_t>, std::shared_ptr<Timer>> timers_;
    std::uint64_t nextOrder_ = 0;
    int holds_ = 0;
};

Handle timerHandle(const std::shared_ptr<TimerQueue>& queue, std::shared_ptr<TimerQueue::Timer> timer) {
    return Handle([queue = std::weak_ptr<TimerQueue>(queue), timer = std::move(timer)] {
        if (auto live = queue.lock()) live->cancel(timer);
    });
}

// A waiting caller's side of a main-thread call.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

// Main-thread calls not yet run, so that teardown can release their waiting callers.
struct PendingCalls {
    std::mutex mutex;
    std::set<GSource*> sources;
};

struct MainThreadCall {
    std::function<void()> fn;
    std::shared_ptr<Rendezvous> rendezvous;  // null when nobody waits
    std::shared_ptr<PendingCalls> pending;
    GSource* source = nullptr;
};

void release(const std::shared_ptr<Rendezvous>& rendezvous) {
    if (!rendezvous) return;
    std::lock_guard lock(rendezvous->mutex);
    rendezvous->done = true;
    rendezvous->finished.notify_all();
}

gboolean dispatchMainThreadCall(gpointer data) {
    auto* call = static_cast<MainThreadCall*>(data);
    runGuarded(call->fn);
    release(call->rendezvous);
    return G_SOURCE_REMOVE;
}

// Runs after the call, or when the source is dropped unrun at teardown; either way a waiting
// thread goes on.
void finishMainThreadCall(gpointer data) {
    auto* call = static_cast<MainThreadCall*>(data);
    {
        std::lock_guard lock(call->pending->mutex);
        call->pending->sources.erase(call->source);
    }
    release(call->rendezvous);
    delete call;
}

}  // namespace

struct RunLoop::State {
    std::thread::id mainThread = std::this_thread::get_id();
    std::shared_ptr<TimerQueue> timers = std::make_shared<TimerQueue>();
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    std::shared_ptr<PendingCalls> pending = std::make_shared<PendingCalls>();
};

RunLoop::RunLoop() : state_(std::make_unique<State>()) {}

RunLoop::~RunLoop() {
    std::set<GSource*> unrun;
    {
        std::lock_guard lock(state_->pending->mutex);
        unrun.swap(state_->pending->sources);
        for (GSource* source : unrun) g_source_ref(source);
    }
    for (GSource* source : unrun) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

Handle RunLoop::performAfterDelay(double seconds, std::function<void()> fn) {
    return timerHandle(state_->timers, state_->timers->arm(microsecondsFor(seconds), 0, std::move(fn)));
}

Handle RunLoop::scheduleRepeating(double intervalSeconds, std::function<void()> fn) {
    constexpr std::int64_t shortestInterval = 1000;
    const std::int64_t interval = std::max(shortestInterval, microsecondsFor(intervalSeconds));
    return timerHandle(state_->timers, state_->timers->arm(interval, interval, std::move(fn)));
}

void RunLoop::performOnMainThread(std::function<void()> fn, bool wait) {
    if (wait && isMainThread()) {
        fn();
        return;
    }
    GSource* source = g_idle_source_new();
    auto* call = new MainThreadCall{std::move(fn), wait ? std::make_shared<Rendezvous>() : nullptr, state_->pending,
                                    source};
    auto rendezvous = call->rendezvous;
    {
        std::lock_guard lock(state_->pending->mutex);
        state_->pending->sources.insert(source);
    }
    // Default priority, so queued calls keep their order with timers and are not starved.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, dispatchMainThreadCall, call, finishMainThreadCall);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    if (rendezvous) {
        std::unique_lock lock(rendezvous->mutex);
        rendezvous->finished.wait(lock, [&] { return rendezvous->done; });
    }
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    bool timedOut = false;
    Handle timeout = performAfterDelay(timeoutSeconds, [&timedOut] { timedOut = true; });
    while (!predicate()) {
        if (timedOut) return false;
        g_main_context_iteration(g_main_context_default(), TRUE);
    }
    return true;
}

bool RunLoop::runUntilHoldingTimers(const std::function<bool()>& predicate, double timeoutSeconds) {
    // The wait's own time-out cannot be one of the held timers.
    bool timedOut = false;
    GSource* timeout = g_timeout_source_new(guint(std::min(microsecondsFor(timeoutSeconds) / 1000, std::int64_t(G_MAXUINT))));
    g_source_set_callback(
        timeout, +[](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    g_source_attach(timeout, g_main_context_default());
    state_->timers->hold();
    bool held = true;
    while (!(held = predicate()) && !timedOut) g_main_context_iteration(g_main_context_default(), TRUE);
    state_->timers->release();
    g_source_destroy(timeout);
    g_source_unref(timeout);
    return held;
}

void RunLoop::runFor(double seconds) {
    runUntil([] { return false; }, seconds);
}

void RunLoop::run() {
    state_->running = true;
    while (!state_->stopRequested.exchange(false)) g_main_context_iteration(g_main_context_default(), TRUE);
    state_->running = false;
}

void RunLoop::stop() {
    state_->stopRequested = true;
    g_main_context_wakeup(g_main_context_default());
}

bool RunLoop::isRunning() const { return state_->running; }

bool RunLoop::isMainThread() const { return std::this_thread::get_id() == state_->mainThread; }

}  // namespace kestrune::platform
