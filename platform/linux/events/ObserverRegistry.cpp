/*
 * Keeps the observers in a list that the registry owns and the handles refer to weakly, so that a
 * handle can find out whether the list still exists before it erases its entry by id.
 */
#include "platform/linux/events/ObserverRegistry.h"

#include <algorithm>

namespace kestrune::platform::linuxdesktop {

struct ObserverRegistry::Entries {
    struct Entry {
        std::uint64_t id;
        std::string name;
        NotificationObserver observer;
    };
    std::vector<Entry> list;
    std::uint64_t nextId = 0;
};

ObserverRegistry::ObserverRegistry() : entries_(std::make_shared<Entries>()) {}

Handle ObserverRegistry::add(const std::string& name, NotificationObserver observer) {
    // Ids start at 1 and are not reused, so a handle cannot remove an observer added later, even
    // one of the same name.
    const std::uint64_t id = ++entries_->nextId;
    entries_->list.push_back({id, name, std::move(observer)});
    return Handle([weak = std::weak_ptr<Entries>(entries_), id] {
        if (auto entries = weak.lock())
            std::erase_if(entries->list, [id](const Entries::Entry& entry) { return entry.id == id; });
    });
}

void ObserverRegistry::post(const PostedNotification& notification) const {
    // Observers may add or remove observers while they run.
    std::vector<NotificationObserver> matching;
    // The observers are copied, so one that is removed by another during this posting is still
    // called, and one added meanwhile is not.
    for (const Entries::Entry& entry : entries_->list)
        if (entry.name == notification.name) matching.push_back(entry.observer);
    for (const NotificationObserver& observer : matching) observer(notification);
}

bool ObserverRegistry::isObserved(const std::string& name) const {
    return std::ranges::any_of(entries_->list, [&](const Entries::Entry& entry) { return entry.name == name; });
}

}  // namespace kestrune::platform::linuxdesktop
