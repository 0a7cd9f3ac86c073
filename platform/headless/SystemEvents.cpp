/*
 * Holds observers and key watches in lists and calls them directly, inside the call that posts a
 * notification or sets a value. Adding one returns a Handle whose closure carries an id and a weak
 * reference to the list, so a handle that outlives its centre or store does nothing. Posting and
 * setting both copy the matching callbacks before calling them, so a callback may change the list
 * it came from.
 */
#include "platform/headless/SystemEvents.h"

#include <algorithm>
#include <set>
#include <vector>

#include "Library/Log.h"
#include "Library/notifications/DistributedNotification.h"
#include "platform/common/SignalNames.h"

namespace kestrune::platform::headless {

struct SimulatedNotificationCenters::Registry {
    struct Entry {
        std::uint64_t id;
        std::string name;
        NotificationObserver observer;
    };
    std::vector<Entry> entries;
    std::uint64_t nextId = 0;

    // Takes the shared_ptr itself, as the closure needs a weak copy of it. Ids count up from 1 and
    // are not reused, so adding the same observer twice gives two entries and each handle removes
    // its own.
    static Handle add(const std::shared_ptr<Registry>& registry, const std::string& name, NotificationObserver observer) {
        const std::uint64_t id = ++registry->nextId;
        registry->entries.push_back({id, name, std::move(observer)});
        return Handle([weak = std::weak_ptr<Registry>(registry), id] {
            if (auto alive = weak.lock())
                std::erase_if(alive->entries, [id](const Entry& entry) { return entry.id == id; });
        });
    }

    void post(const PostedNotification& notification) const {
        // Observers may add or remove observers while they run.
        std::vector<NotificationObserver> matching;
        // The copies fix who hears this post: an observer removed by an earlier one is still
        // called, and one added meanwhile waits for the next post.
        for (const Entry& entry : entries)
            if (entry.name == notification.name) matching.push_back(entry.observer);
        for (const NotificationObserver& observer : matching) observer(notification);
    }
};

SimulatedNotificationCenters::SimulatedNotificationCenters()
    : workspace_(std::make_shared<Registry>()), distributed_(std::make_shared<Registry>()) {}
SimulatedNotificationCenters::~SimulatedNotificationCenters() = default;

Handle SimulatedNotificationCenters::addWorkspaceObserver(const std::string& name, NotificationObserver observer) {
    return Registry::add(workspace_, name, std::move(observer));
}

Handle SimulatedNotificationCenters::addDistributedObserver(const std::string& name, NotificationObserver observer) {
    // A refused name gets an empty Handle and a log line, and no entry is made. Workspace names
    // are not checked.
    if (!signalNameFromNotificationName(name)) {
        log::write("Distributed notifications: '" + name +
                   "' is no INTERFACE.MEMBER signal name (like com.example.Sync.Done); skipped");
        return {};
    }
    return Registry::add(distributed_, name, std::move(observer));
}

void SimulatedNotificationCenters::postWorkspaceNotification(const PostedNotification& notification) {
    workspace_->post(notification);
}

void SimulatedNotificationCenters::postDistributedNotification(const PostedNotification& notification) {
    distributed_->post(notification);
}

struct SimulatedConfigurationStore::Watches {
    struct Entry {
        std::uint64_t id;
        // As a set, a key listed twice still gives one call per change.
        std::set<std::string> keys;
        std::function<void(const std::string&)> changed;
    };
    std::vector<Entry> entries;
    std::uint64_t nextId = 0;
};

SimulatedConfigurationStore::SimulatedConfigurationStore() : watches_(std::make_shared<Watches>()) {}
SimulatedConfigurationStore::~SimulatedConfigurationStore() = default;

Handle SimulatedConfigurationStore::watchKeys(const std::vector<std::string>& keys,
                                              std::function<void(const std::string& key)> changed) {
    const std::uint64_t id = ++watches_->nextId;
    watches_->entries.push_back({id, std::set<std::string>(keys.begin(), keys.end()), std::move(changed)});
    return Handle([weak = std::weak_ptr<Watches>(watches_), id] {
        if (auto alive = weak.lock())
            std::erase_if(alive->entries, [id](const Watches::Entry& entry) { return entry.id == id; });
    });
}

std::optional<Value> SimulatedConfigurationStore::copyValue(const std::string& key) {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void SimulatedConfigurationStore::setValue(const std::string& key, std::optional<Value> value) {
    const auto found = values_.find(key);
    const bool had = found != values_.end();
    // Leaves when nothing would change. With 1 stored, setting 1 returns here, while setting 2 or
    // removing goes on; removing again returns, as had is then false. The erase below therefore
    // has a valid iterator.
    if (!value ? !had : had && found->second == *value) return;
    if (value)
        values_.insert_or_assign(key, std::move(*value));
    else
        values_.erase(found);
    // The value is stored by now, so a watcher that calls copyValue sees the new state; it is
    // passed only the key.
    std::vector<std::function<void(const std::string&)>> watching;
    for (const Watches::Entry& entry : watches_->entries)
        if (entry.keys.contains(key)) watching.push_back(entry.changed);
    for (const auto& changed : watching) changed(key);
}

}  // namespace kestrune::platform::headless
