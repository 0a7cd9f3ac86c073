/*
 * Turns a GVariant into a host value by recursion. valueFromVariant switches on the variant's
 * class and converts scalars itself; arrays, tuples and lone dictionary entries go to
 * containerValue, which calls back for each child, so nesting of any depth is followed. References
 * obtained on the way down are released here, while the caller keeps its own reference to the
 * variant it passed.
 */
#include "platform/linux/common/VariantValue.h"

#include <cstdint>
#include <limits>
#include <string>

namespace kestrune::platform::linuxdesktop {

namespace {

Value keyText(GVariant* key) {
    Value value = valueFromVariant(key);
    if (value.isText()) return value;
    if (const Number* number = value.number())
        return Value(number->isReal() ? std::to_string(number->asDouble()) : std::to_string(number->asInt64()));
    return Value("");
}

Value containerValue(GVariant* variant) {
    // Decided by the type, not by the children, so an empty a{sv} still gives an empty record and
    // not an empty list.
    const bool isDictionary = g_variant_type_is_subtype_of(g_variant_get_type(variant), G_VARIANT_TYPE("a{?*}"));
    Dictionary record;
    List list;
    GVariantIter iter;
    g_variant_iter_init(&iter, variant);
    while (GVariant* child = g_variant_iter_next_value(&iter)) {
        if (isDictionary) {
            // Child 0 of a dictionary entry is its key, child 1 its value; each call returns a new
            // reference, released below.
            GVariant* key = g_variant_get_child_value(child, 0);
            GVariant* value = g_variant_get_child_value(child, 1);
            record.set(keyText(key), valueFromVariant(value));
            g_variant_unref(key);
            g_variant_unref(value);
        } else {
            // Tuples keep their order, and an entry outside a dictionary becomes a list of two,
            // key then value.
            list.push_back(valueFromVariant(child));
        }
        g_variant_unref(child);
    }
    return isDictionary ? Value(std::move(record)) : Value(std::move(list));
}

}  // namespace

Value valueFromVariant(GVariant* variant) {
    switch (g_variant_classify(variant)) {
        case G_VARIANT_CLASS_BOOLEAN: return Value::boolean(g_variant_get_boolean(variant));
        case G_VARIANT_CLASS_BYTE: return Value::int32(g_variant_get_byte(variant));
        case G_VARIANT_CLASS_INT16: return Number::int16(g_variant_get_int16(variant));
        case G_VARIANT_CLASS_UINT16: return Value::int32(g_variant_get_uint16(variant));
        case G_VARIANT_CLASS_INT32: return Value::int32(g_variant_get_int32(variant));
        // A handle is by convention an index into the descriptors sent with a D-Bus message, not a
        // descriptor itself.
        case G_VARIANT_CLASS_HANDLE: return Value::int32(g_variant_get_handle(variant));
        case G_VARIANT_CLASS_UINT32: return Number::uint32(g_variant_get_uint32(variant));
        case G_VARIANT_CLASS_INT64: return Value::int64(g_variant_get_int64(variant));
        case G_VARIANT_CLASS_UINT64: {
            const std::uint64_t u = g_variant_get_uint64(variant);
            // 9223372036854775807 still fits int64. One more becomes a real, which rounds:
            // 18446744073709551615 turns into 18446744073709551616.
            if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return Value::int64(std::int64_t(u));
            return Value::float64(double(u));
        }
        case G_VARIANT_CLASS_DOUBLE: return Value::float64(g_variant_get_double(variant));
        case G_VARIANT_CLASS_STRING:
        case G_VARIANT_CLASS_OBJECT_PATH:
        case G_VARIANT_CLASS_SIGNATURE: return Value(g_variant_get_string(variant, nullptr));
        case G_VARIANT_CLASS_VARIANT: {
            GVariant* content = g_variant_get_variant(variant);
            Value value = valueFromVariant(content);
            g_variant_unref(content);
            return value;
        }
        case G_VARIANT_CLASS_MAYBE: {
            GVariant* content = g_variant_get_maybe(variant);
            if (!content) return Value::missingValue();
            Value value = valueFromVariant(content);
            g_variant_unref(content);
            return value;
        }
        case G_VARIANT_CLASS_ARRAY:
        case G_VARIANT_CLASS_TUPLE:
        case G_VARIANT_CLASS_DICT_ENTRY: return containerValue(variant);
    }
    return Value::missingValue();
}

}  // namespace kestrune::platform::linuxdesktop
