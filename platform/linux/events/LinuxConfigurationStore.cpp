/*
 * Routes configuration keys by their form, to the GSettings store or to the network store, for
 * single reads and for watches. Both entry points put the key through the same form check first,
 * so a key of no known form reaches neither store.
 */
#include "platform/linux/events/LinuxConfigurationStore.h"

#include <memory>
#include <vector>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

LinuxConfigurationStore::LinuxConfigurationStore(GDBusConnection* systemBus, RunLoop& runLoop)
    : network_(systemBus, runLoop) {}

bool LinuxConfigurationStore::isKnownForm(const std::string& key) {
    if (GSettingsStore::handles(key) || isKnownNetworkKey(key)) return true;
    if (unknownLogged_.insert(key).second)
        log::write("Configuration store: " + key +
                   " is of no known form (State:/Network/Global/IPv4|IPv6|DNS, State:/Network/Interface/IFNAME/"
                   "IPv4|IPv6|Link, GSettings:/SCHEMA/KEY); it has no value");
    return false;
}

Handle LinuxConfigurationStore::watchKeys(const std::vector<std::string>& keys,
                                          std::function<void(const std::string& key)> changed) {
    // Shared with the closure below, which keeps the watches alive after this call returns;
    // clearing the vector drops them together. If no key has a known form, the vector stays empty.
    auto watches = std::make_shared<std::vector<Handle>>();
    for (const std::string& key : keys) {
        if (!isKnownForm(key)) continue;
        watches->push_back(GSettingsStore::handles(key) ? settings_.watch(key, changed) : network_.watch(key, changed));
    }
    return Handle([watches] { watches->clear(); });
}

std::optional<Value> LinuxConfigurationStore::copyValue(const std::string& key) {
    if (!isKnownForm(key)) return std::nullopt;
    return GSettingsStore::handles(key) ? settings_.copyValue(key) : network_.copyValue(key);
}

}  // namespace kestrune::platform::linuxdesktop
