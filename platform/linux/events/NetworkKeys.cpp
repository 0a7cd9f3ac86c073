/*
 * Computes the value of a network key from a snapshot, without any bus traffic of its own. The
 * key's prefix picks the global or the interface branch. Global keys start from the primary
 * connection and interface keys from the device of that name; both then follow object paths into
 * the snapshot's configs. A link that is absent along the way gives no value, while an empty
 * gateway or an unknown first device just leaves out its field.
 */
#include "platform/linux/events/NetworkKeys.h"

#include <algorithm>

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr std::string_view kPrefix = "State:/Network/";
constexpr std::string_view kGlobal = "State:/Network/Global/";
constexpr std::string_view kInterface = "State:/Network/Interface/";
constexpr std::uint32_t kDeviceActivated = 100;

// The result points into the snapshot, so it must not outlive it.
const NetworkSnapshot::IPConfig* configAt(const NetworkSnapshot& snapshot, const std::string& path) {
    if (path.empty() || path == "/") return nullptr;
    const auto found = snapshot.configs.find(path);
    return found == snapshot.configs.end() ? nullptr : &found->second;
}

List texts(const std::vector<std::string>& items) {
    List list;
    for (const std::string& item : items) list.emplace_back(item);
    return list;
}

List addressTexts(const NetworkSnapshot::IPConfig& config) {
    List list;
    for (const auto& address : config.addresses) list.emplace_back(address.address);
    return list;
}

// Devices are keyed by object path, so finding one by interface name takes a linear search.
const NetworkSnapshot::Device* deviceNamed(const NetworkSnapshot& snapshot, const std::string& name) {
    for (const auto& [path, device] : snapshot.devices)
        if (device.interfaceName == name) return &device;
    return nullptr;
}

std::optional<Value> globalAddresses(const NetworkSnapshot& snapshot, bool ipv6) {
    if (!snapshot.primary) return std::nullopt;
    const NetworkSnapshot::IPConfig* config = configAt(snapshot, ipv6 ? snapshot.primary->ip6Config : snapshot.primary->ip4Config);
    if (!config) return std::nullopt;
    Dictionary record;
    const NetworkSnapshot::Device* first = nullptr;
    // A connection can list several devices; the first names the interface. If the list is empty
    // or the snapshot lacks that device, PrimaryInterface is left out and the rest of the record
    // still stands.
    if (!snapshot.primary->devices.empty()) {
        const auto found = snapshot.devices.find(snapshot.primary->devices.front());
        if (found != snapshot.devices.end()) first = &found->second;
    }
    if (first) record.set("PrimaryInterface", Value(first->interfaceName));
    record.set("PrimaryService", Value(snapshot.primary->uuid));
    if (!config->gateway.empty()) record.set("Router", Value(config->gateway));
    record.set("Addresses", Value(addressTexts(*config)));
    return Value(std::move(record));
}

// Merges both address families, IPv4 first. Search domains are kept once, in order of first
// appearance: "lan", "home" and then "home", "corp" give "lan", "home", "corp". Name servers are
// appended as they come, repeats included.
std::optional<Value> globalDNS(const NetworkSnapshot& snapshot) {
    if (!snapshot.primary) return std::nullopt;
    std::vector<std::string> servers;
    std::vector<std::string> searches;
    // Tells a connection without any configuration, which has no value, from one whose
    // configuration lists no servers, which gives a record with empty lists.
    bool any = false;
    for (const std::string* path : {&snapshot.primary->ip4Config, &snapshot.primary->ip6Config}) {
        const NetworkSnapshot::IPConfig* config = configAt(snapshot, *path);
        if (!config) continue;
        any = true;
        servers.insert(servers.end(), config->nameservers.begin(), config->nameservers.end());
        for (const std::string& domain : config->searches)
            if (std::find(searches.begin(), searches.end(), domain) == searches.end()) searches.push_back(domain);
    }
    if (!any) return std::nullopt;
    Dictionary record;
    record.set("ServerAddresses", Value(texts(servers)));
    record.set("SearchDomains", Value(texts(searches)));
    return Value(std::move(record));
}

std::optional<Value> interfaceValue(const NetworkSnapshot& snapshot, const std::string& name, const std::string& what) {
    const NetworkSnapshot::Device* device = deviceNamed(snapshot, name);
    if (!device) return std::nullopt;
    if (what == "Link") {
        Dictionary record;
        record.set("Active", Value::boolean(device->state == kDeviceActivated));
        return Value(std::move(record));
    }
    // interfaceKey lets through just IPv4, IPv6 and Link, so what is not IPv6 here is IPv4.
    const NetworkSnapshot::IPConfig* config = configAt(snapshot, what == "IPv6" ? device->ip6Config : device->ip4Config);
    if (!config) return std::nullopt;
    Dictionary record;
    record.set("Addresses", Value(addressTexts(*config)));
    List prefixes;
    for (const auto& address : config->addresses) prefixes.emplace_back(Number::uint32(address.prefix));
    record.set("PrefixLengths", Value(std::move(prefixes)));
    if (!config->gateway.empty()) record.set("Router", Value(config->gateway));
    return Value(std::move(record));
}

// IFNAME and what follows it, for State:/Network/Interface/IFNAME/WHAT.
std::optional<std::pair<std::string, std::string>> interfaceKey(const std::string& key) {
    if (!key.starts_with(kInterface)) return std::nullopt;
    const std::string rest = key.substr(kInterface.size());
    // For "State:/Network/Interface/eth0/IPv4" the rest is "eth0/IPv4" and the slash is at 4,
    // giving "eth0" and "IPv4". "eth0/IPv4/x" leaves "IPv4/x", which is refused, and a slash at 0
    // would mean an empty interface name.
    const auto slash = rest.find('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    std::string what = rest.substr(slash + 1);
    if (what != "IPv4" && what != "IPv6" && what != "Link") return std::nullopt;
    return std::pair{rest.substr(0, slash), std::move(what)};
}

}  // namespace

// Wider than isKnownNetworkKey: it tests the prefix alone, so "State:/Network/Global/Other" passes
// here and fails there.
bool isNetworkKey(const std::string& key) { return key.starts_with(kPrefix); }

bool isKnownNetworkKey(const std::string& key) {
    if (key.starts_with(kGlobal)) {
        const std::string what = key.substr(kGlobal.size());
        return what == "IPv4" || what == "IPv6" || what == "DNS";
    }
    return interfaceKey(key).has_value();
}

// Accepts the same forms as isKnownNetworkKey. A new form has to be added to both, since the
// configuration store asks that function before it reads or watches a key.
std::optional<Value> networkKeyValue(const NetworkSnapshot& snapshot, const std::string& key) {
    if (key.starts_with(kGlobal)) {
        const std::string what = key.substr(kGlobal.size());
        if (what == "IPv4" || what == "IPv6") return globalAddresses(snapshot, what == "IPv6");
        if (what == "DNS") return globalDNS(snapshot);
        return std::nullopt;
    }
    if (const auto parts = interfaceKey(key)) return interfaceValue(snapshot, parts->first, parts->second);
    return std::nullopt;
}

}  // namespace kestrune::platform::linuxdesktop
