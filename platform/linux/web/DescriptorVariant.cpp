/*
 * Converts descriptor trees to GVariants and back. Both directions recurse through lists and
 * records. The writer gives each kind of data its own type signature and the reader recognises the
 * kind by that signature alone, so dataVariant and dataFromVariant have to change together. The
 * reader works on messages from another process: it checks types before unpacking, limits the
 * depth, and gives up the whole value when one nested part does not fit.
 */
#include "platform/linux/web/DescriptorVariant.h"

#include <type_traits>

namespace kestrune::platform::linuxdesktop {

namespace {

// Deeper values cannot come from the value bridge, which stops at 100 levels.
constexpr int kMaxDepth = 128;

// No two kinds may share a signature, or the reader could not tell them apart. That is why a float
// travels as "(d)" beside the double's "d", and a code as "(u)" beside the unsigned integer's "u".
// The variant returned is floating and is taken over by the container it is put in.
GVariant* dataVariant(const Descriptor::Data& data) {
    return std::visit(
        [](const auto& value) -> GVariant* {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Descriptor::Opaque>)
                return g_variant_new("()");
            else if constexpr (std::is_same_v<T, bool>)
                return g_variant_new_boolean(value);
            else if constexpr (std::is_same_v<T, std::int16_t>)
                return g_variant_new_int16(value);
            else if constexpr (std::is_same_v<T, std::int32_t>)
                return g_variant_new_int32(value);
            else if constexpr (std::is_same_v<T, std::uint32_t>)
                return g_variant_new_uint32(value);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return g_variant_new_int64(value);
            else if constexpr (std::is_same_v<T, float>)
                return g_variant_new("(d)", double(value));
            else if constexpr (std::is_same_v<T, double>)
                return g_variant_new_double(value);
            // Bytes, not "s": text from a page may hold a NUL.
            else if constexpr (std::is_same_v<T, std::string>)
                return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
            else if constexpr (std::is_same_v<T, Descriptor::CodeData>)
                return g_variant_new("(u)", value.code);
            else if constexpr (std::is_same_v<T, Descriptor::Items>) {
                GVariantBuilder builder;
                // The builder is given the full type, so an empty list still closes as a valid
                // "av".
                g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
                for (const Descriptor& item : value) g_variant_builder_add(&builder, "v", variantFromDescriptor(item));
                return g_variant_builder_end(&builder);
            } else {
                // What remains is the record. An array of pairs keeps the fields in their order,
                // which a dictionary would not promise.
                GVariantBuilder builder;
                g_variant_builder_init(&builder, G_VARIANT_TYPE("a(uv)"));
                for (const auto& [keyword, field] : value)
                    g_variant_builder_add(&builder, "(uv)", guint32(keyword), variantFromDescriptor(field));
                return g_variant_builder_end(&builder);
            }
        },
        data);
}

std::optional<Descriptor> fromVariant(GVariant* variant, int depth);

// Compares exact types and returns nothing for any signature that dataVariant does not write. The
// depth is that of the descriptor holding this data; its children are read at depth + 1.
std::optional<Descriptor::Data> dataFromVariant(GVariant* data, int depth) {
    const GVariantType* type = g_variant_get_type(data);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UNIT)) return Descriptor::Opaque{};
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN)) return bool(g_variant_get_boolean(data));
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT16)) return std::int16_t(g_variant_get_int16(data));
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT32)) return std::int32_t(g_variant_get_int32(data));
    if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT32)) return std::uint32_t(g_variant_get_uint32(data));
    if (g_variant_type_equal(type, G_VARIANT_TYPE_INT64)) return std::int64_t(g_variant_get_int64(data));
    if (g_variant_type_equal(type, G_VARIANT_TYPE("(d)"))) {
        double value = 0;
        g_variant_get(data, "(d)", &value);
        // Each float has an exact double, so widening on the way out and narrowing here gives back
        // the same number.
        return float(value);
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(data);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BYTESTRING)) {
        gsize length = 0;
        // The length comes from the array, so NUL bytes inside the text survive. GLib returns a
        // null pointer for an empty array, which std::string must not be given.
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(data, &length, 1));
        return std::string(bytes ? bytes : "", length);
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE("(u)"))) {
        guint32 code = 0;
        g_variant_get(data, "(u)", &code);
        return Descriptor::CodeData{code};
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE("av"))) {
        Descriptor::Items items;
        const gsize count = g_variant_n_children(data);
        items.reserve(count);
        for (gsize i = 0; i < count; ++i) {
            // Two references are taken, one to the "v" box and one to the value inside it. Both
            // are released before the result is looked at, so the early return leaks neither.
            GVariant* boxed = g_variant_get_child_value(data, i);
            GVariant* item = g_variant_get_variant(boxed);
            auto converted = fromVariant(item, depth + 1);
            g_variant_unref(item);
            g_variant_unref(boxed);
            if (!converted) return std::nullopt;
            items.push_back(std::move(*converted));
        }
        return items;
    }
    if (g_variant_type_equal(type, G_VARIANT_TYPE("a(uv)"))) {
        Descriptor::Fields fields;
        const gsize count = g_variant_n_children(data);
        for (gsize i = 0; i < count; ++i) {
            guint32 keyword = 0;
            GVariant* field = nullptr;
            // Unpacking "v" gives a new reference to the field, released below before the early
            // return.
            g_variant_get_child(data, i, "(uv)", &keyword, &field);
            auto converted = fromVariant(field, depth + 1);
            g_variant_unref(field);
            if (!converted) return std::nullopt;
            fields.emplace_back(keyword, std::move(*converted));
        }
        return fields;
    }
    return std::nullopt;
}

// The outermost descriptor has depth 0, so depth 128 is still read and 129 is refused together
// with everything around it. The type check has to precede g_variant_get, which requires a variant
// that matches its format string.
std::optional<Descriptor> fromVariant(GVariant* variant, int depth) {
    if (!variant || depth > kMaxDepth || !g_variant_is_of_type(variant, G_VARIANT_TYPE("(uv)"))) return std::nullopt;
    guint32 type = 0;
    GVariant* data = nullptr;
    g_variant_get(variant, "(uv)", &type, &data);
    auto converted = dataFromVariant(data, depth);
    g_variant_unref(data);
    if (!converted) return std::nullopt;
    return Descriptor::fromParts(type, std::move(*converted));
}

}  // namespace

// The outer variant takes over the floating data inside it, so the caller has one reference to
// look after for the whole tree.
GVariant* variantFromDescriptor(const Descriptor& descriptor) {
    return g_variant_new("(uv)", guint32(descriptor.type()), dataVariant(descriptor.data()));
}

std::optional<Descriptor> descriptorFromVariant(GVariant* variant) { return fromVariant(variant, 0); }

}  // namespace kestrune::platform::linuxdesktop
