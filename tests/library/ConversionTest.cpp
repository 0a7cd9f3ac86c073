/*
 * Checks the conversions between host values and script descriptors in both directions, and the
 * two readers that take a direct parameter as a list or as a record. Each table-driven test walks
 * rows of input and expected result, where nullopt stands for a refused conversion. Small builders
 * make the values and descriptors for the rows. Where number kinds matter, results go through a
 * recursive comparison that is stricter than value equality.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Library/value/Conversion.h"
#include "library/ValuePrinters.h"

using namespace kestrune;

namespace {

using D = Descriptor;
using I16 = std::numeric_limits<std::int16_t>;
using I32 = std::numeric_limits<std::int32_t>;
using U32 = std::numeric_limits<std::uint32_t>;
using I64 = std::numeric_limits<std::int64_t>;

// Fixes the kind at 32 bits, so an expected value built with this fails the strict comparison if
// the conversion yields an int16 or int64 of the same amount.
Value num(int i) { return Number::int32(i); }
// Five characters are four plus the terminating zero, so a literal of any other length does not
// compile.
Value code(const char (&text)[5]) { return Value::code(fourCC(text)); }

// Entries are set in the order given, which matters because rows compare key order and the order
// of alternating user fields.
Value dict(std::vector<std::pair<Value, Value>> entries) {
    Dictionary d;
    // The vector is this function's own copy, so moving keys and values out of it leaves the
    // caller's data alone.
    for (auto& [key, value] : entries) d.set(std::move(key), std::move(value));
    return d;
}

D keywordRecord(std::vector<std::pair<FourCharCode, D>> fields) { return D::record(std::move(fields)); }
// Items alternate key, value, key, value: {"a", 1, "b", 2} stands for two user fields. The builder
// accepts an odd count on purpose, as some rows need one. The user list is appended after the
// given keyword fields, so it is the last field of the record.
D userFieldsRecord(D::Items alternating, D::Fields keywordFields = {}) {
    keywordFields.emplace_back(codes::userFields, D::list(std::move(alternating)));
    return D::record(std::move(keywordFields));
}
// A type with no text to fall back on. Rows use it as the descriptor that has no host value, alone
// or buried in a list or record.
D opaque() { return D::other(fourCC("alis"), std::nullopt); }

// Value equality ignores number kinds; conversions must also keep them, at every depth.
testing::AssertionResult sameValueAndKinds(const Value& actual, const Value& expected) {
    // This must come first: the code below dereferences expected's number, list and dictionary and
    // indexes by actual's size, relying on equality to mean the same type and length.
    if (!(actual == expected)) return testing::AssertionFailure() << describe(actual) << " != " << describe(expected);
    if (const Number* a = actual.number()) {
        // An int16 1 and an int32 1 pass the equality above and are told apart here.
        if (a->kind() != expected.number()->kind())
            return testing::AssertionFailure() << describe(actual) << " is " << kindName(a->kind()) << ", not "
                                               << kindName(expected.number()->kind());
    }
    if (const List* a = actual.list()) {
        // Recursion carries the kind check into nested items, and the first difference ends the
        // search.
        for (std::size_t i = 0; i < a->size(); ++i)
            if (auto r = sameValueAndKinds((*a)[i], (*expected.list())[i]); !r) return r;
    }
    if (const Dictionary* a = actual.dictionary()) {
        const auto& e = expected.dictionary()->entries();
        for (std::size_t i = 0; i < a->size(); ++i) {
            // Entries are matched by position, so {"a", "b"} against {"b", "a"} fails here even
            // where equality accepts it.
            if (!(a->entries()[i].key == e[i].key))
                return testing::AssertionFailure() << "key order differs at " << i << " in " << describe(actual);
            if (auto r = sameValueAndKinds(a->entries()[i].value, e[i].value); !r) return r;
        }
    }
    return testing::AssertionSuccess();
}

// One text key and one code key together have no descriptor form. The rows use it alone, in lists
// and as a dictionary's value, to show that one such part refuses the whole conversion.
const Value kMixedKeys = dict({{"name", num(1)}, {code("pnam"), num(2)}});

}  // namespace

// An expected nullopt means the value has no descriptor form, which differs from the empty record
// or list that an empty container gives.
TEST(Conversion, HostValueToDescriptor) {
    struct Row {
        const char* what;
        Value value;
        std::optional<D> expected;
    };
    // The int64 rows follow from 64-bit real precision. 2^53+1 lies midway between 2^53 and 2^53+2
    // and goes to the even neighbour, 2^53. Near 2^60 neighbouring reals are at least 128 apart,
    // so the extra 1 in -(2^60)-1 vanishes.
    const Row rows[] = {
        {"text", "héllo", D::text("héllo")},
        // Host booleans have a one-byte kind and so reach the script as the integers 1 and 0.
        {"boolean true", Value::boolean(true), D::int16(1)},
        {"boolean false", Value::boolean(false), D::int16(0)},
        {"truth", Value::truth(true), D::int32(1)},
        {"int16 min", Number::int16(I16::min()), D::int16(I16::min())},
        {"int16 max", Number::int16(I16::max()), D::int16(I16::max())},
        {"int32 min", Number::int32(I32::min()), D::int32(I32::min())},
        {"int32 max", Number::int32(I32::max()), D::int32(I32::max())},
        {"uint32 0", Number::uint32(0), D::uint32(0)},
        {"uint32 max", Number::uint32(U32::max()), D::uint32(U32::max())},
        {"int64 min", Number::int64(I64::min()), D::int64(I64::min())},
        // Made as a 64-bit real first: the maximum rounds up to 2^63 and is held at the maximum.
        {"int64 max", Number::int64(I64::max()), D::int64(I64::max())},
        {"int64 2^53", Number::int64(std::int64_t(1) << 53), D::int64(std::int64_t(1) << 53)},
        {"int64 2^53+1 loses its last bit", Number::int64((std::int64_t(1) << 53) + 1),
         D::int64(std::int64_t(1) << 53)},
        {"int64 -(2^60)-1", Number::int64(-(std::int64_t(1) << 60) - 1), D::int64(-(std::int64_t(1) << 60))},
        {"float32", Number::float32(0.1f), D::float32(0.1f)},
        {"float64", Number::float64(-2.5e300), D::float64(-2.5e300)},
        {"list", List{"a", num(2), List{}}, D::list({D::text("a"), D::int32(2), D::list()})},
        {"empty list", List{}, D::list()},
        {"list with a mixed-key dictionary", List{"a", kMixedKeys}, std::nullopt},
        {"list nested two deep", List{Value(List{kMixedKeys})}, std::nullopt},
        {"text keys in the dictionary's order", dict({{"zeta", num(1)}, {"Alpha", "x"}}),
         userFieldsRecord({D::text("zeta"), D::int32(1), D::text("Alpha"), D::text("x")})},
        {"code keys", dict({{code("pnam"), "n"}, {code("msng"), Null{}}}),
         keywordRecord({{fourCC("pnam"), D::text("n")}, {fourCC("msng"), D::null()}})},
        {"mixed keys", kMixedKeys, std::nullopt},
        {"number keys", dict({{num(1), "one"}}), std::nullopt},
        {"value without form", dict({{"k", List{kMixedKeys}}}), std::nullopt},
        {"empty dictionary", Dictionary{}, D::record()},
        {"null", Null{}, D::null()},
        {"code", code("abcd"), D::typeCode(fourCC("abcd"))},
        {"missing value", Value::missingValue(), D::typeCode(codes::missingValue)},
    };
    for (const Row& row : rows) {
        // All rows share one assertion line, so the trace is what names the failing row.
        SCOPED_TRACE(row.what);
        // Whole optionals are compared, so a refusal where a descriptor was expected is reported
        // as a failure and nothing empty is dereferenced.
        EXPECT_EQ(descriptorFromValue(row.value), row.expected);
    }
}

TEST(Conversion, DescriptorToHostValue) {
    struct Row {
        const char* what;
        D descriptor;
        std::optional<Value> expected;
    };
    // Holds both a keyword field and user fields. The expected dictionary has just "first" and
    // "Second", so user fields win and the pnam field does not appear.
    const D alternating = userFieldsRecord({D::text("first"), D::int32(1), D::text("Second"), D::text("two")},
                                           {{fourCC("pnam"), D::text("dropped")}});
    // The same unreadable part has different effects by place. In a list or a keyword field it
    // refuses the whole conversion. As a user field's value it gives an empty dictionary, losing
    // the readable "a" as well. An odd number of user items is refused.
    const Row rows[] = {
        {"bool", D::boolean(true), Value::boolean(true)},
        {"true", D::trueOrFalse(true), Value::boolean(true)},
        {"fals", D::trueOrFalse(false), Value::boolean(false)},
        {"shor min", D::int16(I16::min()), Number::int16(I16::min())},
        {"shor max", D::int16(I16::max()), Number::int16(I16::max())},
        {"long min", D::int32(I32::min()), Number::int32(I32::min())},
        {"long max", D::int32(I32::max()), Number::int32(I32::max())},
        {"magn max", D::uint32(U32::max()), Number::uint32(U32::max())},
        {"comp min", D::int64(I64::min()), Number::int64(I64::min())},
        {"comp max", D::int64(I64::max()), Number::int64(I64::max())},
        {"sing", D::float32(0.1f), Number::float32(0.1f)},
        {"doub", D::float64(0.1), Number::float64(0.1)},
        {"utxt", D::text("ü"), "ü"},
        {"ut16", D::text("a", types::utf16Text), "a"},
        {"utf8", D::text("b", types::utf8Text), "b"},
        {"cstr", D::text("c", types::cString), "c"},
        {"pstr", D::text("d", types::pascalString), "d"},
        {"TEXT", D::text("e", types::plainText), "e"},
        {"itxt", D::text("f", types::internationalText), "f"},
        {"null", D::null(), Null{}},
        {"list", D::list({D::int16(1), D::text("x"), D::list()}), List{Number::int16(1), "x", List{}}},
        {"list with an item without form", D::list({D::int32(1), opaque()}), std::nullopt},
        {"user fields, in order, keyword field dropped", alternating,
         dict({{"first", num(1)}, {"Second", "two"}})},
        {"odd user fields", userFieldsRecord({D::text("a"), D::int32(1), D::text("b")}), std::nullopt},
        {"user field without form empties the record",
         userFieldsRecord({D::text("a"), D::int32(1), D::text("b"), opaque()}), Dictionary{}},
        {"keyword fields", keywordRecord({{fourCC("pnam"), D::text("n")}, {fourCC("pidx"), D::int32(3)}}),
         dict({{code("pnam"), "n"}, {code("pidx"), num(3)}})},
        {"keyword field without form", keywordRecord({{fourCC("pnam"), opaque()}}), std::nullopt},
        {"empty record", D::record(), Dictionary{}},
        {"reco type without fields", D::other(types::record, std::nullopt), std::nullopt},
        {"type", D::typeCode(fourCC("abcd")), code("abcd")},
        {"enum", D::typeCode(fourCC("yes "), types::enumerated), code("yes ")},
        {"keyw", D::typeCode(fourCC("pnam"), types::keyword), code("pnam")},
        {"sign", D::typeCode(fourCC("KTRN"), types::sign), code("KTRN")},
        {"missing value", D::typeCode(codes::missingValue), Value::missingValue()},
        {"other type with text", D::other(fourCC("furl"), "file:///tmp/x"), "file:///tmp/x"},
        {"other type without text", opaque(), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<Value> actual = valueFromDescriptor(row.descriptor);
        // A fatal assertion, because the comparison below dereferences the expected value and
        // needs both sides to agree. A mismatch here also ends the test, so later rows do not run.
        ASSERT_EQ(actual.has_value(), row.expected.has_value());
        if (actual) {
            EXPECT_TRUE(sameValueAndKinds(*actual, *row.expected));
        }
    }
}

TEST(Conversion, RoundTripKeepsKindsExceptBooleans) {
    // Text and code keys sit in separate dictionaries, since one dictionary mixing them would be
    // refused. The numbers are chosen to survive exactly: -6 is far below 2^53, and 1.5 and 2.25
    // have exact binary forms.
    const Value nested = List{Number::int16(-3), Number::int32(4), Number::uint32(5), Number::int64(-6),
                              Number::float32(1.5f), Number::float64(2.25), "t",
                              dict({{"K", dict({{code("pnam"), List{Null{}, Value::missingValue()}}})}})};
    const auto there = descriptorFromValue(nested);
    ASSERT_TRUE(there);
    const auto back = valueFromDescriptor(*there);
    ASSERT_TRUE(back);
    // Plain equality would miss an int16 that came back as an int32, so the strict comparison is
    // needed at each depth.
    EXPECT_TRUE(sameValueAndKinds(*back, nested));

    // A script boolean sent back unchanged reaches the script as 1 or 0.
    const auto boolean = valueFromDescriptor(D::boolean(true));
    ASSERT_TRUE(boolean);
    EXPECT_EQ(descriptorFromValue(*boolean), D::int16(1));
}

// A descriptor that is neither list nor record becomes a list of one item, so nullopt is left for
// an absent parameter or a part without a host value.
TEST(Conversion, ReadAsList) {
    struct Row {
        const char* what;
        std::optional<D> descriptor;  // nullopt: no direct parameter
        std::optional<List> expected;
    };
    // A record gives one item per field with the field names dropped. User fields are a single
    // field whose value is a list, so four alternating items arrive as one nested list of four,
    // not as four items.
    const Row rows[] = {
        {"list", D::list({D::text("a"), D::int32(1)}), List{"a", num(1)}},
        {"empty list", D::list(), List{}},
        {"single text", D::text("only"), List{"only"}},
        {"single number", D::float64(2.5), List{Number::float64(2.5)}},
        {"single boolean", D::boolean(false), List{Value::boolean(false)}},
        {"user-field record: one item, the alternating list",
         userFieldsRecord({D::text("a"), D::int32(1), D::text("b"), D::int32(2)}),
         List{Value(List{"a", num(1), "b", num(2)})}},
        {"keyword record: one item per field, in order",
         keywordRecord({{fourCC("pnam"), D::text("n")}, {fourCC("pidx"), D::int32(3)}}), List{"n", num(3)}},
        {"item without form", D::list({D::text("a"), opaque()}), std::nullopt},
        {"field without form", keywordRecord({{fourCC("pnam"), opaque()}}), std::nullopt},
        {"single value without form", opaque(), std::nullopt},
        {"no parameter", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An absent parameter is passed as a null pointer; otherwise the pointer refers into the
        // row, which outlives the call.
        const auto actual = readAsList(row.descriptor ? &*row.descriptor : nullptr);
        ASSERT_EQ(actual.has_value(), row.expected.has_value());
        if (actual) {
            EXPECT_TRUE(sameValueAndKinds(Value(*actual), Value(*row.expected)));
        }
    }
}

// Text, numbers, booleans and an empty list read as an empty dictionary, while a non-empty list,
// an odd user-field list and an absent parameter give nullopt.
TEST(Conversion, ReadAsRecord) {
    struct Row {
        const char* what;
        std::optional<D> descriptor;
        std::optional<Dictionary> expected;
    };
    // The first row copies the Dictionary out of a temporary Value, which lives until the end of
    // that expression, so the row keeps no pointer into it.
    const Row rows[] = {
        {"record", userFieldsRecord({D::text("a"), D::int32(1)}), *dict({{"a", num(1)}}).dictionary()},
        {"text", D::text("x"), Dictionary{}},
        {"number", D::int32(7), Dictionary{}},
        {"boolean", D::boolean(true), Dictionary{}},
        {"empty list", D::list(), Dictionary{}},
        {"non-empty list", D::list({D::int32(1)}), std::nullopt},
        {"odd user fields", userFieldsRecord({D::text("a")}), std::nullopt},
        {"no parameter", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto actual = readAsRecord(row.descriptor ? &*row.descriptor : nullptr);
        ASSERT_EQ(actual.has_value(), row.expected.has_value());
        if (actual) {
            // This is plain equality, so unlike the list test it does not check number kinds.
            EXPECT_EQ(Value(*actual), Value(*row.expected));
        }
    }
}
