#pragma once
// The network keys of the configuration store, made from what NetworkManager reports:
//   State:/Network/Global/IPv4, .../IPv6   {"PrimaryInterface", "PrimaryService", "Router",
//                                           "Addresses"} of the primary connection
//   State:/Network/Global/DNS              {"ServerAddresses", "SearchDomains"}
//   State:/Network/Interface/IFNAME/IPv4, .../IPv6   {"Addresses", "PrefixLengths", "Router"}
//   State:/Network/Interface/IFNAME/Link   {"Active"}
// A key has no value without NetworkManager, without a primary connection, or without the device
// or address configuration it names; "Router" is left out when there is no gateway.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Library/value/Value.h"

namespace kestrune::platform::linuxdesktop {

struct NetworkSnapshot {
    struct Address {
        std::string address;
        std::uint32_t prefix = 0;
    };
    struct IPConfig {
        std::string gateway;
        std::vector<Address> addresses;
        std::vector<std::string> nameservers;
        std::vector<std::string> searches;
    };
    struct Device {
        std::string interfaceName;
        std::uint32_t state = 0;
        std::string ip4Config;  // object paths; "/" or empty for none
        std::string ip6Config;
    };
    struct ActiveConnection {
        std::vector<std::string> devices;
        std::string uuid;
        std::string ip4Config;
        std::string ip6Config;
    };

    std::optional<ActiveConnection> primary;  // none when the primary connection is "/"
    std::map<std::string, Device> devices;    // by object path
    std::map<std::string, IPConfig> configs;  // by object path
};

bool isNetworkKey(const std::string& key);
// True for the keys this store knows the form of.
bool isKnownNetworkKey(const std::string& key);
std::optional<Value> networkKeyValue(const NetworkSnapshot& snapshot, const std::string& key);

}  // namespace kestrune::platform::linuxdesktop
