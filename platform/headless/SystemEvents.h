#pragma once
// The headless backend's notification centres and configuration store: notifications are posted
// and store keys set by tests and the control channel, as the system would.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/api/Platform.h"
#include "platform/api/SystemNotifications.h"

namespace kestrune::platform::headless {

class SimulatedNotificationCenters : public NotificationCenters {
public:
    SimulatedNotificationCenters();
    ~SimulatedNotificationCenters() override;

    Handle addWorkspaceObserver(const std::string& name, NotificationObserver observer) override;
    // Names follow the desktop's rule, INTERFACE.MEMBER with valid D-Bus names, so a script tried
    // here subscribes as it will on the desktop.
    Handle addDistributedObserver(const std::string& name, NotificationObserver observer) override;

    // Calls every observer of the notification's name, in the order they were added.
    void postWorkspaceNotification(const PostedNotification& notification);
    void postDistributedNotification(const PostedNotification& notification);

    struct Registry;

private:
    std::shared_ptr<Registry> workspace_;
    std::shared_ptr<Registry> distributed_;
};

class SimulatedConfigurationStore : public ConfigurationStore {
public:
    SimulatedConfigurationStore();
    ~SimulatedConfigurationStore() override;

    Handle watchKeys(const std::vector<std::string>& keys, std::function<void(const std::string& key)> changed) override;
    std::optional<Value> copyValue(const std::string& key) override;

    // Sets or (nothing) removes the key; watchers hear of it when the value differs.
    void setValue(const std::string& key, std::optional<Value> value);

    struct Watches;

private:
    std::map<std::string, Value> values_;
    std::shared_ptr<Watches> watches_;
};

// The headless platform's centres and store; nullptr for any other backend.
SimulatedNotificationCenters* headlessNotificationCenters(Platform& platform);
SimulatedConfigurationStore* headlessConfigurationStore(Platform& platform);

}  // namespace kestrune::platform::headless
