/*
 * Turns a signal's names and its argument tuple into a notification, filling userInfo with the
 * four routing fields first and then one entry per argument. Each argument passes through
 * valueFromSignalArgument, which keeps text and scalars as plain values and hands containers to
 * jsonFromVariant for flattening into JSON text. The JSON helpers call one another recursively, so
 * nesting is followed to its end.
 */
#include "platform/linux/common/SignalNotification.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/linux/common/VariantValue.h"

namespace kestrune::platform::linuxdesktop {

namespace {

using Json = nlohmann::ordered_json;

// Declared ahead because keys and containers both convert their parts through it, while it calls
// jsonFromContainer in turn.
Json jsonFromVariant(GVariant* value);

// JSON object keys must be strings, so a key of another type is written as its JSON text: the
// integer 7 becomes "7", true becomes "true".
std::string dictionaryKeyText(GVariant* key) {
    if (g_variant_is_of_type(key, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(key, G_VARIANT_TYPE_OBJECT_PATH) ||
        g_variant_is_of_type(key, G_VARIANT_TYPE_SIGNATURE))
        return g_variant_get_string(key, nullptr);
    const Json json = jsonFromVariant(key);
    return json.is_string() ? json.get<std::string>() : json.dump();
}

Json jsonFromContainer(GVariant* value) {
    // The type decides, not the children, so an empty dictionary still gives {} and an empty array
    // []. A dictionary entry outside an array is no dictionary here and becomes a two-element
    // array.
    const bool isDictionary = g_variant_type_is_subtype_of(g_variant_get_type(value), G_VARIANT_TYPE("a{?*}"));
    Json json = isDictionary ? Json::object() : Json::array();
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    // Each child arrives with its own reference, released at the end of the pass.
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
        if (isDictionary) {
            GVariant* key = g_variant_get_child_value(child, 0);
            GVariant* entryValue = g_variant_get_child_value(child, 1);
            // GVariant permits repeated keys; the last value wins but stays at the first one's
            // position.
            json[dictionaryKeyText(key)] = jsonFromVariant(entryValue);
            g_variant_unref(key);
            g_variant_unref(entryValue);
        } else {
            json.push_back(jsonFromVariant(child));
        }
        g_variant_unref(child);
    }
    return json;
}

Json jsonFromVariant(GVariant* value) {
    switch (g_variant_classify(value)) {
        // gboolean is an int, so without the cast true would come out as 1.
        case G_VARIANT_CLASS_BOOLEAN: return bool(g_variant_get_boolean(value));
        case G_VARIANT_CLASS_BYTE: return g_variant_get_byte(value);
        case G_VARIANT_CLASS_INT16: return g_variant_get_int16(value);
        case G_VARIANT_CLASS_UINT16: return g_variant_get_uint16(value);
        case G_VARIANT_CLASS_INT32: return g_variant_get_int32(value);
        case G_VARIANT_CLASS_UINT32: return g_variant_get_uint32(value);
        case G_VARIANT_CLASS_INT64: return g_variant_get_int64(value);
        case G_VARIANT_CLASS_UINT64: return g_variant_get_uint64(value);
        case G_VARIANT_CLASS_HANDLE: return g_variant_get_handle(value);
        case G_VARIANT_CLASS_DOUBLE: {
            // JSON has no NaN or infinity.
            const double d = g_variant_get_double(value);
            return std::isfinite(d) ? Json(d) : Json(nullptr);
        }
        case G_VARIANT_CLASS_STRING:
        case G_VARIANT_CLASS_OBJECT_PATH:
        case G_VARIANT_CLASS_SIGNATURE: return g_variant_get_string(value, nullptr);
        // The wrapper leaves no trace: a dictionary entry "a" holding a variant of 5 gives
        // {"a":5}.
        case G_VARIANT_CLASS_VARIANT: {
            GVariant* content = g_variant_get_variant(value);
            Json json = jsonFromVariant(content);
            g_variant_unref(content);
            return json;
        }
        case G_VARIANT_CLASS_MAYBE: {
            GVariant* content = g_variant_get_maybe(value);
            // An empty maybe has no content to release and becomes JSON null.
            if (!content) return nullptr;
            Json json = jsonFromVariant(content);
            g_variant_unref(content);
            return json;
        }
        case G_VARIANT_CLASS_ARRAY:
        case G_VARIANT_CLASS_TUPLE:
        case G_VARIANT_CLASS_DICT_ENTRY: return jsonFromContainer(value);
    }
    return nullptr;
}

}  // namespace

// A variant recurses here rather than into jsonFromVariant, so a wrapped string stays bare text
// without JSON quotes, while a wrapped array still becomes JSON text.
Value valueFromSignalArgument(GVariant* argument) {
    switch (g_variant_classify(argument)) {
        case G_VARIANT_CLASS_STRING:
        case G_VARIANT_CLASS_OBJECT_PATH:
        case G_VARIANT_CLASS_SIGNATURE: return Value(g_variant_get_string(argument, nullptr));
        case G_VARIANT_CLASS_VARIANT: {
            GVariant* content = g_variant_get_variant(argument);
            Value value = valueFromSignalArgument(content);
            g_variant_unref(content);
            return value;
        }
        case G_VARIANT_CLASS_ARRAY:
        case G_VARIANT_CLASS_TUPLE:
        case G_VARIANT_CLASS_DICT_ENTRY:
        case G_VARIANT_CLASS_MAYBE: return Value(jsonFromVariant(argument).dump());
        // A top-level double also goes this way, so the null for NaN and infinity applies only
        // inside containers.
        default: return valueFromVariant(argument);  // booleans and numbers keep their kind
    }
}

notifications::DistributedNotification distributedNotificationFromSignal(std::string_view sender,
                                                                         std::string_view objectPath,
                                                                         std::string_view interfaceName,
                                                                         std::string_view memberName,
                                                                         GVariant* parameters) {
    notifications::DistributedNotification notification;
    notification.name = std::string(interfaceName) + "." + std::string(memberName);
    notification.object = Value(objectPath);
    Dictionary& userInfo = notification.userInfo;
    userInfo.set("sender", Value(sender));
    userInfo.set("path", Value(objectPath));
    userInfo.set("interface", Value(interfaceName));
    userInfo.set("member", Value(memberName));
    // The null test must come first, as GVariant calls need a real value. An empty tuple adds no
    // arguments; ("a", 3) adds arg0 as text and arg1 as a number.
    if (parameters && g_variant_is_container(parameters)) {
        const gsize count = g_variant_n_children(parameters);
        for (gsize i = 0; i < count; ++i) {
            GVariant* argument = g_variant_get_child_value(parameters, i);
            userInfo.set(Value("arg" + std::to_string(i)), valueFromSignalArgument(argument));
            g_variant_unref(argument);
        }
    }
    return notification;
}

}  // namespace kestrune::platform::linuxdesktop
