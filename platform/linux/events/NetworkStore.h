#pragma once
// The network keys of the configuration store, read from NetworkManager on the system bus with
// plain GDBus calls (its object model is far larger than the few properties the keys need).
// Any property change from NetworkManager reads the objects the keys use anew; keys whose value
// differs are reported. NetworkManager leaving the bus takes every value with it, and its next
// owner is followed.

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Library/value/Value.h"
#include "platform/api/Handle.h"
#include "platform/api/RunLoop.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/events/NetworkKeys.h"

namespace kestrune::platform::linuxdesktop {

class NetworkStore {
public:
    NetworkStore(GDBusConnection* systemBus, RunLoop& runLoop);
    ~NetworkStore();
    NetworkStore(const NetworkStore&) = delete;
    NetworkStore& operator=(const NetworkStore&) = delete;

    Handle watch(const std::string& key, std::function<void(const std::string&)> changed);
    // Waits up to a second for NetworkManager's first answer.
    std::optional<Value> copyValue(const std::string& key);

    struct Fetch;
    void fetched(NetworkSnapshot snapshot);

private:
    void start();
    void nameAppeared(const gchar* owner);
    void nameVanished();
    void refreshSoon();
    void refresh();
    void replaceSnapshot(std::optional<NetworkSnapshot> snapshot);
    std::optional<Value> valueNow(const std::string& key) const;

    static void onNameAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
    static void onNameVanished(GDBusConnection*, const gchar*, gpointer self);
    static void onPropertiesChanged(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                    GVariant*, gpointer self);

    GObjectRef<GDBusConnection> bus_;
    RunLoop& runLoop_;
    bool started_ = false;
    bool nameKnown_ = false;  // the watch has said whether NetworkManager is there
    bool baselined_ = false;  // the first state known is no change
    std::string owner_;
    WatchedBusName watch_;
    SignalSubscription changes_;
    Handle pendingRefresh_;
    std::shared_ptr<Fetch> fetch_;
    std::optional<NetworkSnapshot> snapshot_;
    struct Watcher {
        std::string key;
        std::function<void(const std::string&)> changed;
    };
    std::map<std::uint64_t, Watcher> watchers_;
    std::uint64_t nextWatcher_ = 0;
    bool silentSinceWait_ = false;  // a wait for an answer ran out and none came since
};

}  // namespace kestrune::platform::linuxdesktop
