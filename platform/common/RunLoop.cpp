#include "platform/api/RunLoop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Library/Log.h"

namespace kestrune::platform {

namespace {

// Work handed to GLib. GLib keeps it alive while it runs, so a handle may cancel its own timer.
struct Callback {
    std::function<void()> fn;
    bool repeating = false;
};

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

gboolean dispatchCallback(gpointer data) {
    auto* callback = static_cast<Callback*>(data);
    runGuarded(callback->fn);
    return callback->repeating ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void deleteCallback(gpointer data) { delete static_cast<Callback*>(data); }

guint millisecondsFor(double seconds, guint minimum) {
    if (!(seconds > 0)) return minimum;  // also NaN
    const double ms = std::ceil(seconds * 1000.0);
    if (ms >= double(G_MAXUINT)) return G_MAXUINT;
    return std::max(minimum, guint(ms));
}

// Attaches fn to the default context and returns a handle that destroys the source.
Handle attach(GSource* source, std::function<void()> fn, bool repeating) {
    g_source_set_callback(source, dispatchCallback, new Callback{std::move(fn), repeating}, deleteCallback);
    g_source_attach(source, g_main_context_default());
    return Handle([source] {
        g_source_destroy(source);
        g_source_unref(source);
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

gboolean dispatchMainThreadCall(gpointer data) {
    runGuarded(static_cast<MainThreadCall*>(data)->fn);
    return G_SOURCE_REMOVE;
}

// Runs after the call, or when the source is dropped unrun at teardown; either way the waiting
// thread goes on.
void finishMainThreadCall(gpointer data) {
    auto* call = static_cast<MainThreadCall*>(data);
    {
        std::lock_guard lock(call->pending->mutex);
        call->pending->sources.erase(call->source);
    }
    if (call->rendezvous) {
        std::lock_guard lock(call->rendezvous->mutex);
        call->rendezvous->done = true;
        call->rendezvous->finished.notify_all();
    }
    delete call;
}

}  // namespace

struct RunLoop::State {
    std::thread::id mainThread = std::this_thread::get_id();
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
    return attach(g_timeout_source_new(millisecondsFor(seconds, 0)), std::move(fn), false);
}

Handle RunLoop::scheduleRepeating(double intervalSeconds, std::function<void()> fn) {
    return attach(g_timeout_source_new(millisecondsFor(intervalSeconds, 1)), std::move(fn), true);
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
