/*
 * Reads and watches desktop settings addressed as GSettings:/SCHEMA/KEY. Both watch() and
 * copyValue() go through locate(), which checks the form, the schema and the key first, because
 * GLib ends the program when asked for a schema or key that does not exist. One GSettings object
 * per schema is kept and shared by all its keys.
 */
#include "platform/linux/events/GSettingsStore.h"

#include <memory>

#include "Library/Log.h"
#include "platform/linux/common/VariantValue.h"

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr std::string_view kPrefix = "GSettings:/";

// Carries the full store key to the callback, since the GSettings signal names only the key within
// its schema. The signal connection owns it.
struct ChangedKey {
    std::string storeKey;
    std::function<void(const std::string&)> changed;
};

void onChanged(GSettings*, const gchar*, gpointer data) {
    auto* key = static_cast<ChangedKey*>(data);
    key->changed(key->storeKey);
}

}  // namespace

// Must hold before a key is given to watch() or copyValue(): locate() cuts off the prefix by
// length without looking at it.
bool GSettingsStore::handles(const std::string& key) { return key.starts_with(kPrefix); }

void GSettingsStore::logOnce(const std::string& key, const std::string& why) {
    // Only the first reason for a key is logged; a later, different one stays silent.
    if (logged_.insert(key).second) log::write("Configuration store: " + key + " has no value: " + why);
}

std::optional<GSettingsStore::Location> GSettingsStore::locate(const std::string& key) {
    const std::string rest = key.substr(kPrefix.size());
    const auto slash = rest.find('/');
    // Refuses a missing slash, an empty schema, an empty key and a second slash.
    if (slash == std::string::npos || slash == 0 || slash + 1 == rest.size() || rest.find('/', slash + 1) != std::string::npos) {
        logOnce(key, "the form is GSettings:/SCHEMA/KEY");
        return std::nullopt;
    }
    // For GSettings:/org.gnome.desktop.interface/gtk-theme the slash is at 27, which gives the
    // schema org.gnome.desktop.interface and the key gtk-theme.
    const std::string schemaId = rest.substr(0, slash);
    const std::string keyName = rest.substr(slash + 1);
    auto cached = settingsBySchema_.find(schemaId);
    if (cached == settingsBySchema_.end()) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        // The default source is null when no schemas are installed. TRUE searches the parent
        // sources as well.
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE) : nullptr;
        if (!schema) {
            logOnce(key, "no schema " + schemaId + " is installed");
            return std::nullopt;
        }
        // g_settings_new would abort on a schema without a path, so this is settled before the
        // object is made.
        const bool relocatable = g_settings_schema_get_path(schema) == nullptr;
        g_settings_schema_unref(schema);
        if (relocatable) {
            logOnce(key, "the schema " + schemaId + " is relocatable (it has no path of its own)");
            return std::nullopt;
        }
        // Only a usable schema is cached; a failed one is looked up again on the next call.
        cached = settingsBySchema_.emplace(schemaId, GObjectRef<GSettings>::adopt(g_settings_new(schemaId.c_str()))).first;
    }
    GSettingsSchema* schema = nullptr;
    // g_object_get hands over a reference of its own, which is released as soon as the key has
    // been checked.
    g_object_get(cached->second.get(), "settings-schema", &schema, nullptr);
    const bool hasKey = schema && g_settings_schema_has_key(schema, keyName.c_str());
    if (schema) g_settings_schema_unref(schema);
    if (!hasKey) {
        logOnce(key, "the schema " + schemaId + " has no key " + keyName);
        return std::nullopt;
    }
    // The pointer is borrowed from the cache, whose entries are not erased here.
    return Location{cached->second.get(), keyName};
}

Handle GSettingsStore::watch(const std::string& key, std::function<void(const std::string&)> changed) {
    const auto location = locate(key);
    if (!location) return {};
    const std::string signal = "changed::" + location->keyName;
    // Connected before the read below, since the read makes GSettings report changes only if a
    // handler is already there. The closure's destroy function frees the ChangedKey on
    // disconnection.
    const gulong id = g_signal_connect_data(location->settings, signal.c_str(), G_CALLBACK(onChanged),
                                            new ChangedKey{key, std::move(changed)},
                                            [](gpointer data, GClosure*) { delete static_cast<ChangedKey*>(data); },
                                            GConnectFlags(0));
    // Some backends tell of changes only to keys that were read.
    if (GVariant* value = g_settings_get_value(location->settings, location->keyName.c_str())) g_variant_unref(value);
    auto connection = std::make_shared<SignalConnection>(location->settings, id);
    return Handle([connection] { connection->reset(); });
}

std::optional<Value> GSettingsStore::copyValue(const std::string& key) {
    const auto location = locate(key);
    if (!location) return std::nullopt;
    // A key the user never set yields its default from the schema, not an empty result.
    GVariant* value = g_settings_get_value(location->settings, location->keyName.c_str());
    if (!value) return std::nullopt;
    Value converted = valueFromVariant(value);
    g_variant_unref(value);
    return converted;
}

}  // namespace kestrune::platform::linuxdesktop
