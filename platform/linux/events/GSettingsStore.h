#pragma once
// Configuration-store keys "GSettings:/SCHEMA/KEY": the key's value in the user's settings
// (dconf), as host values. The schema is looked up first, since GSettings aborts the process on
// a schema it does not know; a missing schema or key, or a relocatable schema, has no value
// (logged once per key).

#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Library/value/Value.h"
#include "platform/api/Handle.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

class GSettingsStore {
public:
    static bool handles(const std::string& key);

    Handle watch(const std::string& key, std::function<void(const std::string&)> changed);
    std::optional<Value> copyValue(const std::string& key);

private:
    struct Location {
        GSettings* settings;
        std::string keyName;
    };
    std::optional<Location> locate(const std::string& key);
    void logOnce(const std::string& key, const std::string& why);

    std::map<std::string, GObjectRef<GSettings>> settingsBySchema_;
    std::set<std::string> logged_;
};

}  // namespace kestrune::platform::linuxdesktop
