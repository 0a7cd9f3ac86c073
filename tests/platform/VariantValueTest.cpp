// Settings and properties read over D-Bus as host values.
#include "platform/linux/common/VariantValue.h"

#include <gtest/gtest.h>

#include "Library/value/Description.h"

namespace kestrune::platform::linuxdesktop {
namespace {

// Comparing descriptions keeps the table readable, but it hides some types: true reads as 1, and
// the number key 7 as quoted text. Tuples and arrays both become lists, boxed values and a filled
// maybe are unwrapped, and an empty maybe becomes the missing value.
TEST(VariantValue, SettingsAndPropertiesAsHostValues) {
    const struct {
        const char* variant;
        const char* description;
    } cases[] = {
        {"'prefer-dark'", "prefer-dark"},
        {"true", "1"},
        {"uint32 4294967295", "4294967295"},
        {"int64 -5000000000", "-5000000000"},
        {"uint64 18446744073709551615", "18446744073709551616"},  // the nearest real
        {"1.5", "1.5"},
        {"[('xkb', 'us'), ('xkb', 'de')]", "((\"xkb\", \"us\"), (\"xkb\", \"de\"))"},
        {"{'a': <1>, 'b': <['x']>}", "{\"a\" = 1; \"b\" = (\"x\")}"},
        {"{uint32 7: 'seven'}", "{\"7\" = \"seven\"}"},
        {"@ms nothing", "missing value"},
        {"just 'x'", "x"},
        {"objectpath '/org/x'", "/org/x"},
        {"@as []", "()"},
    };
    for (const auto& c : cases) {
        // A new variant starts with a floating reference. Sinking it makes this loop the owner, so
        // the single unref below releases it.
        GVariant* variant = g_variant_ref_sink(g_variant_new_parsed(c.variant));
        EXPECT_EQ(describe(valueFromVariant(variant)), c.description) << c.variant;
        g_variant_unref(variant);
    }
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
