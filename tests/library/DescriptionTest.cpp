/*
 * Pins the exact text that describe gives for text, numbers, codes, null, lists and dictionaries,
 * including nested ones. Each row pairs a value with its expected text, and one loop compares
 * them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Library/value/Description.h"
#include "library/ValuePrinters.h"

using namespace kestrune;
using namespace kestrune::testing_values;

TEST(Description, EveryKindInItsDocumentedForm) {
    const std::pair<Value, std::string> rows[] = {
        {"plain \"text\" stays itself", "plain \"text\" stays itself"},
        {"", ""},
        {Value::boolean(true), "1"},
        {Value::boolean(false), "0"},
        {Number::int16(-32768), "-32768"},
        {Number::uint32(4294967295u), "4294967295"},
        {Number::int64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Number::float64(1.0), "1"},
        {Number::float64(0.1), "0.1"},
        {Number::float64(-2.5), "-2.5"},
        {Number::float64(1e100), "1e+100"},
        {Number::float32(0.1f), "0.1"},  // its own shortest form, not 0.10000000149011612
        {Number::float64(std::nan("")), "nan"},
        {Number::float64(INFINITY), "inf"},
        {Number::float64(-INFINITY), "-inf"},
        {Null{}, "null"},
        {Value::missingValue(), "missing value"},
        {Value::code(fourCC("KtRn")), "'KtRn'"},
        {List{}, "()"},
        {List{num(1), "a b", List{Number::float64(0.5)}, Value::missingValue()}, "(1, \"a b\", (0.5), missing value)"},
        {List{"quote \" backslash \\ newline \n tab \t bell \x07"},
         "(\"quote \\\" backslash \\\\ newline \\n tab \\t bell \\u0007\")"},
        {List{"ünïcödé"}, "(\"ünïcödé\")"},
        {Dictionary{}, "{}"},
        {dict({{"b", num(2)}, {"a", List{"x"}}}), "{\"b\" = 2; \"a\" = (\"x\")}"},
        {dict({{Value::code(fourCC("pnam")), dict({{"k", Null{}}})}}), "{'pnam' = {\"k\" = null}}"},
    };
    // Rows carry no name, so the printed value identifies the one that failed.
    for (const auto& [value, expected] : rows) EXPECT_EQ(describe(value), expected) << testing::PrintToString(value);
}
