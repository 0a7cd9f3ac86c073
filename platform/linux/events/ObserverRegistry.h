#pragma once
// Observers by notification name; posting calls each observer of the name, in the order they
// were added. A handle removes its observer and outlives the registry harmlessly.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/SystemNotifications.h"

namespace kestrune::platform::linuxdesktop {

class ObserverRegistry {
public:
    ObserverRegistry();
    Handle add(const std::string& name, NotificationObserver observer);
    void post(const PostedNotification& notification) const;
    bool isObserved(const std::string& name) const;

private:
    struct Entries;
    std::shared_ptr<Entries> entries_;
};

}  // namespace kestrune::platform::linuxdesktop
