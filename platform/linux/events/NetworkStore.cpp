/*
 * Reads NetworkManager's objects over D-Bus into one snapshot and answers the network keys from
 * it. The first watch() or copyValue() starts a bus name watch; once the name appears, refresh()
 * starts a Fetch, which goes from the root object to the devices, the primary connection and their
 * IP configurations. The last answer passes through fetched() to replaceSnapshot(), which compares
 * the watched keys before and after the swap and tells the watchers that differ. Clearing a
 * Fetch's store pointer cuts it off. Answers arrive through the main loop, so copyValue() has to
 * run that loop while it waits.
 */
#include "platform/linux/events/NetworkStore.h"

#include <arpa/inet.h>

#include <set>
#include <vector>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Serves as the bus name and, in refresh(), also as the interface name of the root object.
constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kRootPath = "/org/freedesktop/NetworkManager";
// In seconds. The message in copyValue() spells this limit out in words, so the two change
// together.
constexpr double kFirstAnswerWait = 1.0;

// A property of an unexpected type counts as absent; said once per property.
GVariant* property(GVariant* properties, const char* name, const char* type) {
    // Looking up without a type lets a mismatch be told apart from a missing property. The value
    // returned carries a reference that the caller has to release.
    GVariant* value = g_variant_lookup_value(properties, name, nullptr);
    if (!value) return nullptr;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE(type))) return value;
    static std::set<std::string> logged;
    // The set is keyed by name alone, so a property of the wrong type on ten devices gives one
    // line in the log.
    if (logged.insert(name).second)
        log::write(std::string("Configuration store: NetworkManager's ") + name + " is of type " +
                   g_variant_get_type_string(value) + ", not " + type + "; taken as absent");
    g_variant_unref(value);
    return nullptr;
}

// Absent and wrongly typed properties come back as empty text, the same as a property that is
// really empty. The type may also be "o", since g_variant_get_string() reads object paths too.
std::string textProperty(GVariant* properties, const char* name, const char* type = "s") {
    GVariant* value = property(properties, name, type);
    if (!value) return {};
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
}

std::vector<std::string> textsProperty(GVariant* properties, const char* name, const char* type) {
    std::vector<std::string> texts;
    GVariant* value = property(properties, name, type);
    if (!value) return texts;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    // "&s" and "&o" lend a pointer into the value, so the texts are copied into the vector before
    // the value is released. type[1] is the element type: 'o' for "ao", 's' for "as".
    const gchar* text = nullptr;
    while (g_variant_iter_next(&iter, type[1] == 'o' ? "&o" : "&s", &text)) texts.emplace_back(text);
    g_variant_unref(value);
    return texts;
}

// AddressData and NameserverData: a list of records with an "address" text (and a "prefix").
std::vector<NetworkSnapshot::Address> addressData(GVariant* properties, const char* name) {
    std::vector<NetworkSnapshot::Address> addresses;
    GVariant* value = property(properties, name, "aa{sv}");
    if (!value) return addresses;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    while (GVariant* entry = g_variant_iter_next_value(&iter)) {
        NetworkSnapshot::Address address;
        address.address = textProperty(entry, "address");
        if (GVariant* prefix = property(entry, "prefix", "u")) {
            address.prefix = g_variant_get_uint32(prefix);
            g_variant_unref(prefix);
        }
        // An entry without a readable address is dropped, whatever its prefix says.
        if (!address.address.empty()) addresses.push_back(std::move(address));
        g_variant_unref(entry);
    }
    g_variant_unref(value);
    return addresses;
}

// IP6Config's Nameservers: addresses as 16 bytes each.
std::vector<std::string> ipv6Nameservers(GVariant* properties) {
    std::vector<std::string> servers;
    GVariant* value = property(properties, "Nameservers", "aay");
    if (!value) return servers;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    while (GVariant* bytes = g_variant_iter_next_value(&iter)) {
        gsize size = 0;
        const void* data = g_variant_get_fixed_array(bytes, &size, 1);
        char text[INET6_ADDRSTRLEN];
        // inet_ntop() reads 16 bytes whatever the array holds, so the length is tested first; an
        // entry of 4 bytes, say, is skipped.
        if (size == 16 && inet_ntop(AF_INET6, data, text, sizeof text)) servers.emplace_back(text);
        g_variant_unref(bytes);
    }
    g_variant_unref(value);
    return servers;
}

}  // namespace

// One reading of the objects the keys use. Calls run in parallel; each may start further ones;
// the last to finish hands the snapshot over, unless the store went or started another reading.
struct NetworkStore::Fetch {
    // Null once the store has given this reading up; answers that still arrive are then released
    // unread.
    NetworkStore* store;
    // Borrowed from the store. getAll() uses it, and readers get that far only while store is set.
    GDBusConnection* bus;
    GObjectRef<GCancellable> cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    NetworkSnapshot snapshot;
    // Paths already asked for. A device and the active connection can name the same IP
    // configuration, which is then read once.
    std::set<std::string> requested;
    // Calls sent and not yet answered; the reading is complete when this is back at zero.
    int pending = 0;

    using Reader = void (*)(Fetch&, const std::string& path, GVariant* properties);
    // Travels as the user data of one D-Bus call. Its shared pointer keeps the Fetch alive until
    // the answer, even after the store has let go.
    struct Call {
        std::shared_ptr<Fetch> fetch;
        std::string path;
        Reader read;
    };

    // Starts one call unless the path is empty, "/" (NetworkManager's way of naming no object) or
    // already requested. For a repeated path, the reader given first is the one that runs.
    static void getAll(const std::shared_ptr<Fetch>& fetch, const std::string& path, const char* interfaceName,
                       Reader read) {
        if (path.empty() || path == "/" || !fetch->requested.insert(path).second) return;
        ++fetch->pending;
        // GLib calls answered() on timeout and cancellation too, so the Call is freed and pending
        // counted down in those cases as well. The timeout is in milliseconds.
        g_dbus_connection_call(fetch->bus, kNetworkManager, path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                               g_variant_new("(s)", interfaceName), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
                               5000, fetch->cancellable.get(), &Fetch::answered, new Call{fetch, path, read});
    }

    static void answered(GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GErrorHolder error;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out());
        Fetch& fetch = *call->fetch;
        // Counting down before the reader and testing for zero after it lets the reader's new
        // calls keep the reading open. With one device and a primary connection sharing two
        // configurations, the root answer takes pending from 1 to 0 to 2, the device's to 1 and
        // then 3, the connection's to 2 with nothing new to ask, and the configurations' to 1 and
        // 0.
        --fetch.pending;
        if (reply) {
            GVariant* properties = g_variant_get_child_value(reply, 0);
            if (fetch.store) call->read(fetch, call->path, properties);
            g_variant_unref(properties);
            g_variant_unref(reply);
        }
        // An object that went between two readings is simply absent from this one.
        if (fetch.pending == 0 && fetch.store) fetch.store->fetched(std::move(fetch.snapshot));
    }

    // This makes the Fetch own itself, so whoever ends or abandons a reading has to reset it, or
    // the Fetch is never freed.
    std::shared_ptr<Fetch> self;  // set while reading, so readers can start calls

    static void readRoot(Fetch& fetch, const std::string&, GVariant* properties) {
        const std::string primary = textProperty(properties, "PrimaryConnection", "o");
        for (const std::string& device : textsProperty(properties, "Devices", "ao"))
            getAll(fetch.self, device, "org.freedesktop.NetworkManager.Device", readDevice);
        if (!primary.empty() && primary != "/")
            getAll(fetch.self, primary, "org.freedesktop.NetworkManager.Connection.Active", readActive);
    }

    static void readActive(Fetch& fetch, const std::string&, GVariant* properties) {
        NetworkSnapshot::ActiveConnection active;
        active.devices = textsProperty(properties, "Devices", "ao");
        active.uuid = textProperty(properties, "Uuid");
        active.ip4Config = textProperty(properties, "Ip4Config", "o");
        active.ip6Config = textProperty(properties, "Ip6Config", "o");
        getAll(fetch.self, active.ip4Config, "org.freedesktop.NetworkManager.IP4Config", readConfig);
        getAll(fetch.self, active.ip6Config, "org.freedesktop.NetworkManager.IP6Config", readConfig);
        // Moved last, because the calls above still read its paths.
        fetch.snapshot.primary = std::move(active);
    }

    static void readDevice(Fetch& fetch, const std::string& path, GVariant* properties) {
        NetworkSnapshot::Device device;
        device.interfaceName = textProperty(properties, "Interface");
        if (GVariant* state = property(properties, "State", "u")) {
            device.state = g_variant_get_uint32(state);
            g_variant_unref(state);
        }
        device.ip4Config = textProperty(properties, "Ip4Config", "o");
        device.ip6Config = textProperty(properties, "Ip6Config", "o");
        getAll(fetch.self, device.ip4Config, "org.freedesktop.NetworkManager.IP4Config", readConfig);
        getAll(fetch.self, device.ip6Config, "org.freedesktop.NetworkManager.IP6Config", readConfig);
        fetch.snapshot.devices.insert_or_assign(path, std::move(device));
    }

    // Serves IPv4 and IPv6 configurations alike; a property the object lacks adds nothing. Servers
    // from NameserverData come before those from Nameservers.
    static void readConfig(Fetch& fetch, const std::string& path, GVariant* properties) {
        NetworkSnapshot::IPConfig config;
        config.gateway = textProperty(properties, "Gateway");
        config.addresses = addressData(properties, "AddressData");
        for (const auto& server : addressData(properties, "NameserverData")) config.nameservers.push_back(server.address);
        for (const std::string& server : ipv6Nameservers(properties)) config.nameservers.push_back(server);
        config.searches = textsProperty(properties, "Searches", "as");
        fetch.snapshot.configs.insert_or_assign(path, std::move(config));
    }
};

NetworkStore::NetworkStore(GDBusConnection* systemBus, RunLoop& runLoop)
    : bus_(GObjectRef<GDBusConnection>::retain(systemBus)), runLoop_(runLoop) {}

NetworkStore::~NetworkStore() {
    // A cancelled call still delivers its answer later, so store is cleared for answered() to find
    // nobody to call. After self is reset, the outstanding calls are what keeps the Fetch alive.
    if (fetch_) {
        fetch_->store = nullptr;
        g_cancellable_cancel(fetch_->cancellable.get());
        fetch_->self.reset();
    }
}

void NetworkStore::start() {
    if (std::exchange(started_, true)) return;
    if (!bus_) {
        log::write("Configuration store: there is no system bus; the network keys have no value");
        // With owner_ empty as well, copyValue() counts this as answered and returns no value at
        // once instead of waiting.
        nameKnown_ = baselined_ = true;
        return;
    }
    watch_ = WatchedBusName(g_bus_watch_name_on_connection(bus_.get(), kNetworkManager, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                           onNameAppeared, onNameVanished, this, nullptr));
}

void NetworkStore::onNameAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    static_cast<NetworkStore*>(self)->nameAppeared(owner);
}

void NetworkStore::onNameVanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<NetworkStore*>(self)->nameVanished();
}

void NetworkStore::onPropertiesChanged(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                       GVariant*, gpointer data) {
    auto* self = static_cast<NetworkStore*>(data);
    // Anyone can emit the signal; only NetworkManager's own count.
    if (sender && self->owner_ == sender) self->refreshSoon();
}

void NetworkStore::nameAppeared(const gchar* owner) {
    owner_ = owner;
    // Subscribed before the reading starts, so a change made during it leads to another reading
    // instead of being lost. The null object path takes signals from any object.
    changes_ = SignalSubscription(
        bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), kNetworkManager, "org.freedesktop.DBus.Properties",
                                                       "PropertiesChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       onPropertiesChanged, this, nullptr));
    refresh();
}

void NetworkStore::nameVanished() {
    // GLib also calls this when the name has no owner as the watch begins, which is how an absent
    // NetworkManager becomes known.
    if (!nameKnown_) log::write("Configuration store: NetworkManager is not on the system bus; the network keys have no value until it is");
    nameKnown_ = true;
    silentSinceWait_ = false;
    owner_.clear();
    changes_.reset();
    // A refresh left scheduled would start a reading with no owner to answer it.
    pendingRefresh_.reset();
    if (fetch_) {
        fetch_->store = nullptr;
        g_cancellable_cancel(fetch_->cancellable.get());
        fetch_->self.reset();
        fetch_.reset();
    }
    // Watched keys that had a value now have none and are reported, unless this is the first state
    // known.
    replaceSnapshot(std::nullopt);
}

void NetworkStore::refreshSoon() {
    // A burst of property changes is read once.
    if (!pendingRefresh_) pendingRefresh_ = runLoop_.performAfterDelay(0, [this] {
        // Cleared first, so that changes arriving from here on can schedule the next reading.
        pendingRefresh_.reset();
        refresh();
    });
}

void NetworkStore::refresh() {
    if (fetch_) {
        // The superseded reading is not cancelled, just cut off: its answers still come in, but no
        // reader runs and no further calls follow from it.
        fetch_->store = nullptr;
        fetch_->self.reset();
    }
    fetch_ = std::make_shared<Fetch>();
    fetch_->store = this;
    fetch_->bus = bus_.get();
    fetch_->self = fetch_;
    Fetch::getAll(fetch_, kRootPath, kNetworkManager, Fetch::readRoot);
}

void NetworkStore::fetched(NetworkSnapshot snapshot) {
    if (fetch_) {
        // Letting go of the reading before the watchers are told means that a copyValue() made by
        // one of them is answered from the new snapshot without a wait. The Call in answered()
        // still holds the Fetch meanwhile.
        fetch_->self.reset();
        fetch_.reset();
    }
    nameKnown_ = true;
    silentSinceWait_ = false;
    replaceSnapshot(std::move(snapshot));
}

std::optional<Value> NetworkStore::valueNow(const std::string& key) const {
    return snapshot_ ? networkKeyValue(*snapshot_, key) : std::nullopt;
}

void NetworkStore::replaceSnapshot(std::optional<NetworkSnapshot> snapshot) {
    std::map<std::uint64_t, std::optional<Value>> before;
    // Has to run before the swap, since valueNow() reads the current snapshot.
    for (const auto& [id, watcher] : watchers_) before[id] = valueNow(watcher.key);
    snapshot_ = std::move(snapshot);
    if (!std::exchange(baselined_, true)) return;
    // Callbacks are copied out because they may add or remove watchers while they run. A watcher
    // removed by an earlier callback of the same round is still told.
    std::vector<std::pair<std::string, std::function<void(const std::string&)>>> changed;
    for (const auto& [id, watcher] : watchers_)
        if (before[id] != valueNow(watcher.key)) changed.emplace_back(watcher.key, watcher.changed);
    for (const auto& [key, tell] : changed) tell(key);
}

Handle NetworkStore::watch(const std::string& key, std::function<void(const std::string&)> changed) {
    start();
    const std::uint64_t id = ++nextWatcher_;
    watchers_.emplace(id, Watcher{key, std::move(changed)});
    // The handle captures the store itself, so it has to be released while the store exists.
    return Handle([this, id] { watchers_.erase(id); });
}

std::optional<Value> NetworkStore::copyValue(const std::string& key) {
    start();
    // An unknown name is no answer yet and an absent one is an answer at once. A present one
    // counts when no reading is under way, so a call made during a later reading waits for that
    // one too.
    const auto answered = [this] { return nameKnown_ && (owner_.empty() || !fetch_); };
    // Once a wait ran out, the keys after it do not wait again until NetworkManager answers.
    if (!answered() && (silentSinceWait_ || !runLoop_.runUntil(answered, kFirstAnswerWait))) {
        // The script got missing value, so the first answer is a change, not the state to start from.
        baselined_ = true;
        if (!std::exchange(silentSinceWait_, true))
            log::write("Configuration store: NetworkManager did not answer within a second; " + key +
                       " and the network keys after it pass missing value");
        return std::nullopt;
    }
    return valueNow(key);
}

}  // namespace kestrune::platform::linuxdesktop
