#pragma once
// Notifications the system posts and the configuration store, as the host observes them.
//
// Workspace notifications carry the names scripts use on macOS (NSWorkspaceWillSleepNotification,
// NSWorkspaceDidMountNotification ...); distributed notifications are whatever a process posts
// under a name, on Linux a signal broadcast on the session bus named "INTERFACE.MEMBER".
// The configuration store holds keys in the "Domain:/path" form (State:/Network/Global/IPv4,
// GSettings:/org.gnome.desktop.interface/color-scheme); a key has a value or none.
//
// Every observer and watch is a Handle: releasing it ends the registration. Callbacks run on the
// main thread. Notifications and values arrive as posted: the host filters them for the script.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Library/value/Value.h"
#include "platform/api/Handle.h"
#include "platform/api/Workspace.h"

namespace kestrune::platform {

struct PostedNotification {
    std::string name;
    Value object = Value::missingValue();
    Dictionary userInfo;
    // A workspace notification about an application: the application (NSWorkspaceApplicationKey).
    std::optional<RunningApplication> application;
};

using NotificationObserver = std::function<void(const PostedNotification&)>;

class NotificationCenters {
public:
    virtual ~NotificationCenters();
    // One observer per call, so a name observed twice calls twice. An empty handle when the name
    // can never be posted (logged).
    virtual Handle addWorkspaceObserver(const std::string& name, NotificationObserver observer) = 0;
    virtual Handle addDistributedObserver(const std::string& name, NotificationObserver observer) = 0;
};

class ConfigurationStore {
public:
    virtual ~ConfigurationStore();
    // Watches the keys; changed(key) is called when a key's value may have changed, a source
    // leaving included (its keys then have no value).
    virtual Handle watchKeys(const std::vector<std::string>& keys, std::function<void(const std::string& key)> changed) = 0;
    // The key's value now, or nothing. A source that is still starting is waited for, at most one
    // second, while the run loop turns.
    virtual std::optional<Value> copyValue(const std::string& key) = 0;
};

}  // namespace kestrune::platform
