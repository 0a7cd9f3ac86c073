#include "platform/linux/tray/Deferred.h"

#include <glib.h>

namespace kestrune::platform::linuxdesktop {

namespace {

struct Task {
    std::weak_ptr<void> guard;
    bool guarded;
    std::function<void()> fn;
};

gboolean runTask(gpointer data) {
    auto* task = static_cast<Task*>(data);
    // Held while fn runs, so fn may drop the last other owner of what it works on.
    const std::shared_ptr<void> held = task->guard.lock();
    if (!task->guarded || held) task->fn();
    return G_SOURCE_REMOVE;
}

void schedule(Task* task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, runTask, task, [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace

void runSoon(std::weak_ptr<void> guard, std::function<void()> fn) { schedule(new Task{std::move(guard), true, std::move(fn)}); }

void runSoon(std::function<void()> fn) { schedule(new Task{{}, false, std::move(fn)}); }

}  // namespace kestrune::platform::linuxdesktop
