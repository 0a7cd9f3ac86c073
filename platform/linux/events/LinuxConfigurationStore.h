#pragma once
// The desktop's configuration store: "State:/Network/..." keys from NetworkManager and
// "GSettings:/SCHEMA/KEY" keys from the user's settings. A key of any other form has no value
// (logged once).

#include <gio/gio.h>

#include <set>
#include <string>

#include "platform/api/SystemNotifications.h"
#include "platform/linux/events/GSettingsStore.h"
#include "platform/linux/events/NetworkStore.h"

namespace kestrune::platform::linuxdesktop {

class LinuxConfigurationStore : public ConfigurationStore {
public:
    LinuxConfigurationStore(GDBusConnection* systemBus, RunLoop& runLoop);

    Handle watchKeys(const std::vector<std::string>& keys, std::function<void(const std::string& key)> changed) override;
    std::optional<Value> copyValue(const std::string& key) override;

private:
    // False, logged once, for a key of no known form.
    bool isKnownForm(const std::string& key);

    NetworkStore network_;
    GSettingsStore settings_;
    std::set<std::string> unknownLogged_;
};

}  // namespace kestrune::platform::linuxdesktop
