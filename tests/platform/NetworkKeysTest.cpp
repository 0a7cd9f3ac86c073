// The network keys made from what NetworkManager reports: each key form, and the cases in which
// a key has no value.
#include "platform/linux/events/NetworkKeys.h"

#include <gtest/gtest.h>

#include "Library/value/Description.h"

namespace kestrune::platform::linuxdesktop {
namespace {

// Connections, devices and configurations refer to each other by object path, as on D-Bus, where
// "/" means no object: eth0 therefore has no addresses. The second field of a device is its state;
// the link tests expect 100 to count as active and 30 as not.
NetworkSnapshot connected() {
    NetworkSnapshot snapshot;
    snapshot.primary = NetworkSnapshot::ActiveConnection{{"/dev/1", "/dev/2"}, "uuid-1", "/ip4/1", "/ip6/1"};
    snapshot.devices["/dev/1"] = {"wlan0", 100, "/ip4/1", "/ip6/1"};
    snapshot.devices["/dev/2"] = {"eth0", 30, "/", "/"};
    snapshot.configs["/ip4/1"] = {"192.168.1.1", {{"192.168.1.20", 24}, {"192.168.1.21", 32}}, {"192.168.1.1"}, {"lan", "example.org"}};
    snapshot.configs["/ip6/1"] = {"", {{"fe80::1", 64}}, {"fe80::53"}, {"example.org"}};
    return snapshot;
}

// Writes a missing value as "none", so that the tables can hold absent and present values alike.
std::string valueText(const NetworkSnapshot& snapshot, const std::string& key) {
    const auto value = networkKeyValue(snapshot, key);
    return value ? describe(*value) : "none";
}

TEST(NetworkKeys, EachKeyForm) {
    // The global keys name wlan0 because its device comes first in the primary connection. The
    // IPv6 configuration has an empty gateway, so its Router entry is left out instead of being
    // empty. DNS joins both configurations, IPv4 first, and drops repeats: "example.org" is in
    // both and appears once.
    const NetworkSnapshot snapshot = connected();
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"State:/Network/Global/IPv4",
         "{\"PrimaryInterface\" = \"wlan0\"; \"PrimaryService\" = \"uuid-1\"; \"Router\" = \"192.168.1.1\"; "
         "\"Addresses\" = (\"192.168.1.20\", \"192.168.1.21\")}"},
        {"State:/Network/Global/IPv6",
         "{\"PrimaryInterface\" = \"wlan0\"; \"PrimaryService\" = \"uuid-1\"; \"Addresses\" = (\"fe80::1\")}"},
        {"State:/Network/Global/DNS",
         "{\"ServerAddresses\" = (\"192.168.1.1\", \"fe80::53\"); \"SearchDomains\" = (\"lan\", \"example.org\")}"},
        {"State:/Network/Interface/wlan0/IPv4",
         "{\"Addresses\" = (\"192.168.1.20\", \"192.168.1.21\"); \"PrefixLengths\" = (24, 32); \"Router\" = \"192.168.1.1\"}"},
        {"State:/Network/Interface/wlan0/Link", "{\"Active\" = 1}"},
        {"State:/Network/Interface/eth0/Link", "{\"Active\" = 0}"},
        {"State:/Network/Interface/eth0/IPv4", "none"},
        {"State:/Network/Interface/eth9/Link", "none"},
        {"State:/Network/Interface/wlan0/Other", "none"},
        {"State:/Network/Global/Proxies", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(valueText(snapshot, c.key), c.value) << c.key;
}

TEST(NetworkKeys, WithoutAPrimaryConnectionTheGlobalKeysHaveNoValue) {
    NetworkSnapshot snapshot = connected();
    // Only the global keys depend on the primary connection; interface keys are looked up by
    // device name and keep their values.
    snapshot.primary.reset();
    EXPECT_EQ(valueText(snapshot, "State:/Network/Global/IPv4"), "none");
    EXPECT_EQ(valueText(snapshot, "State:/Network/Global/DNS"), "none");
    EXPECT_EQ(valueText(snapshot, "State:/Network/Interface/wlan0/Link"), "{\"Active\" = 1}");
}

TEST(NetworkKeys, KnownForms) {
    // Only the form of the key is judged, without a snapshot, so an interface that may not exist
    // passes. An empty interface name, a missing last part or another prefix does not.
    for (const char* key : {"State:/Network/Global/IPv4", "State:/Network/Global/DNS", "State:/Network/Interface/en0/Link"})
        EXPECT_TRUE(isKnownNetworkKey(key)) << key;
    for (const char* key : {"State:/Network/Global/Proxies", "State:/Network/Interface//IPv4", "State:/Network/Interface/en0",
                            "Setup:/Network/Global/IPv4"})
        EXPECT_FALSE(isKnownNetworkKey(key)) << key;
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
