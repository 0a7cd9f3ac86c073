#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "Library/value/FourCharCode.h"
#include "Library/value/Value.h"
#include "library/ValuePrinters.h"

using namespace kestrune;
using namespace kestrune::testing_values;

// Value(0) once compiled into a text built from a null pointer.
static_assert(!std::is_constructible_v<Value, std::nullptr_t>);

namespace {

// Keys of every kind, with numbers of several kinds, so that hashing must agree with equality.
Value keyNumber(int i) {
    switch (i % 5) {
    case 0: return "key" + std::to_string(i);
    case 1: return Number::int32(i);
    case 2: return Number::float64(i + 0.5);
    case 3: return Value::code(fourCC("k000") + FourCharCode(i));
    default: return List{Value("list"), Number::int16(std::int16_t(i))};
    }
}

}  // namespace

TEST(FourCharCode, FirstCharacterIsTheMostSignificantByteAndCaseCounts) {
    EXPECT_EQ(fourCC("abcd"), 0x61626364u);
    EXPECT_NE(fourCC("KtRn"), fourCC("KTRN"));
    EXPECT_EQ(fourCCString(fourCC("KtRn")), "KtRn");
    EXPECT_EQ(fourCCFromString("----"), codes::directObject);
    EXPECT_EQ(fourCCFromString("\xff\x01\x00z"), std::nullopt);  // three bytes before the NUL
    EXPECT_EQ(fourCCFromString(std::string_view("\xff\x01\x00z", 4)), 0xff01007au);
    EXPECT_EQ(fourCCString(0xff01007au), std::string("\xff\x01\x00z", 4));
    for (std::string_view wrongLength : {"", "abc", "abcde"}) EXPECT_EQ(fourCCFromString(wrongLength), std::nullopt);
}

TEST(Value, EqualNumbersOfEveryKindAreEqualAndHashAlike) {
    const std::vector<std::vector<Value>> groups = {
        {Value::boolean(true), Number::int16(1), Number::int32(1), Number::uint32(1), Number::int64(1),
         Number::float32(1.0f), Number::float64(1.0), decimal("1"), decimal("1.000")},
        {Value::boolean(false), Number::int32(0), Number::float64(0.0), Number::float64(-0.0), decimal("-0")},
        {Number::float32(0.5f), Number::float64(0.5), decimal("0.5")},
        {Number::uint32(4294967295u), Number::int64(4294967295), Number::float64(4294967295.0), decimal("4294967295")},
        {Number::int64(std::int64_t(1) << 53), Number::float64(9007199254740992.0), decimal("9007199254740992")},
        {Number::int64(std::numeric_limits<std::int64_t>::min()), Number::float64(-9223372036854775808.0)},
        // A decimal meets a real in the real's shortest form.
        {Number::float64(0.1), decimal("0.1")},
        {Number::float64(1e150), decimal("1e150")},
    };
    for (const auto& group : groups) {
        for (const Value& a : group) {
            for (const Value& b : group) {
                EXPECT_EQ(a, b);
                EXPECT_EQ(a.hash(), b.hash());
            }
        }
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t j = 0; j < groups.size(); ++j) {
            if (i == j) continue;
            EXPECT_NE(groups[i][0], groups[j][0]);
        }
    }
}

TEST(Value, UnequalNeighboursStayUnequal) {
    const std::pair<Value, Value> pairs[] = {
        // One past a real's precision: compared exactly, not through a double.
        {Number::int64((std::int64_t(1) << 53) + 1), Number::float64(9007199254740992.0)},
        {Number::int64(std::numeric_limits<std::int64_t>::max()), Number::float64(9223372036854775808.0)},
        {Number::uint32(4294967295u), Number::int32(-1)},
        {Number::float32(0.1f), Number::float64(0.1)},
        // Decimals keep the digits a real has not.
        {decimal("0.99999999999999999999999999999999999999"), Number::float64(1.0)},
        {decimal("9007199254740993"), Number::float64(9007199254740992.0)},
        {decimal("9007199254740993"), Number::int64(std::int64_t(1) << 53)},
        {decimal("0.1"), Number::float32(0.1f)},
        {decimal("0.1"), Number::float64(std::nan(""))},
        {Number::int32(1), Value("1")},
        {Value("abc"), Value("ABC")},
        {Value("msng"), Value::missingValue()},
        {Value(Null{}), Value("")},
        {Value(Null{}), Value::missingValue()},
        {Value(List{}), Value(Dictionary{})},
        {Value(List{num(1), num(2)}), Value(List{num(2), num(1)})},
        {Value(List{num(1)}), Value(List{num(1), num(1)})},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(testing::Message() << "pair " << (&a - &pairs[0].first) / 2);
        EXPECT_NE(a, b);
    }
}

TEST(Value, DecimalsReadAsEveryOtherNumberKindIs) {
    const Value third = decimal("0.33333333333333333333333333333333333333");
    EXPECT_EQ(third.number()->asDouble(), 1.0 / 3.0);
    EXPECT_EQ(third.number()->asInt64(), 0);
    EXPECT_TRUE(third.number()->asBool());
    EXPECT_FALSE(decimal("0").number()->asBool());
    EXPECT_EQ(decimal("-2.75").number()->asInt32(), -2);
    EXPECT_EQ(decimal("1e30").number()->asInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(decimal("4294967297").number()->asInt32(), 1);  // wrapped as every 64-bit number is
    // Every digit written out, without an exponent.
    const std::pair<Value, std::string> texts[] = {
        {third, "0.33333333333333333333333333333333333333"},
        {decimal("9007199254740994"), "9007199254740994"},
        {decimal("2.50"), "2.5"},
        {decimal("-1e-3"), "-0.001"},
        {decimal("12e2"), "1200"},
        {decimal("0"), "0"},
    };
    for (const auto& [value, text] : texts) EXPECT_EQ(describe(value), text);
    EXPECT_EQ(compareNumbers(*decimal("0.1").number(), Number::float64(0.1)), 0);
    EXPECT_EQ(compareNumbers(*third.number(), Number::float64(1.0 / 3.0)), 1);  // the real's form has 16 threes
    EXPECT_EQ(compareNumbers(*decimal("1e100").number(), Number::float64(HUGE_VAL)), -1);
    EXPECT_EQ(compareNumbers(*decimal("1e100").number(), Number::float64(std::nan(""))), -1);
}

TEST(Value, ListsAndDictionariesCompareItemByItem) {
    const Value a = List{Value::boolean(true), "x", dict({{"k", List{Number::float64(2.0)}}})};
    const Value b = List{Number::int32(1), "x", dict({{"k", List{Number::int16(2)}}})};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, (List{Number::int32(1), "X", dict({{"k", List{Number::int16(2)}}})}));
    EXPECT_NE(a, (List{Number::int32(1), "x", dict({{"k", List{Number::int16(3)}}})}));
}

TEST(Dictionary, EqualityAndHashIgnoreOrder) {
    for (int size : {2, 12}) {  // both sides of the hash index threshold
        Dictionary forward, backward;
        for (int i = 0; i < size; ++i) forward.set(keyNumber(i), num(i));
        for (int i = size - 1; i >= 0; --i) backward.set(keyNumber(i), Number::float64(i));
        EXPECT_EQ(Value(forward), Value(backward)) << size;
        EXPECT_EQ(Value(forward).hash(), Value(backward).hash()) << size;
        backward.set(keyNumber(0), "changed");
        EXPECT_NE(Value(forward), Value(backward)) << size;
        backward.erase(keyNumber(0));
        EXPECT_NE(Value(forward), Value(backward)) << size;
    }
}

TEST(Dictionary, ReplacingKeepsThePositionAndErasingKeepsTheRest) {
    Dictionary d;
    d.set("a", num(1));
    d.set("b", num(2));
    d.set("c", num(3));
    d.set(Value("a"), "replaced");
    EXPECT_EQ(keysOf(d), (std::vector<Value>{"a", "b", "c"}));
    EXPECT_EQ(*d.find("a"), Value("replaced"));

    EXPECT_TRUE(d.erase("b"));
    EXPECT_FALSE(d.erase("b"));
    EXPECT_EQ(keysOf(d), (std::vector<Value>{"a", "c"}));
    EXPECT_EQ(*d.find("c"), num(3));

    // A number key is found by any number equal to it, and replaced in place.
    d.set(Number::int32(7), "seven");
    d.set(Number::float64(7.0), "seven again");
    EXPECT_EQ(d.size(), 3u);
    EXPECT_EQ(*d.find(Value(Number::int16(7))), Value("seven again"));
    EXPECT_EQ(keysOf(d).back(), Value(Number::int32(7)));
}

TEST(Dictionary, HashIndexAgreesWithLinearLookupAtEverySize) {
    Dictionary d;
    for (int size = 1; size <= 20; ++size) {
        d.set(keyNumber(size - 1), num(size - 1));
        for (int i = 0; i < 24; ++i) {
            const Value* found = d.find(keyNumber(i));
            if (i < size) {
                ASSERT_NE(found, nullptr) << "size " << size << " key " << i;
                EXPECT_EQ(*found, num(i));
            } else {
                EXPECT_EQ(found, nullptr) << "size " << size << " key " << i;
            }
        }
        // Text lookup finds only text keys, whatever codes spell the same characters.
        EXPECT_EQ(d.find("key0"), d.find(Value("key0")));
        EXPECT_EQ(d.find("k003"), nullptr);
        EXPECT_EQ(d.find(Number::float64(1.0)) != nullptr, size > 1);  // the int32 key 1
    }
    // Erase back down through the threshold; the survivors stay findable and in order.
    for (int i = 19; i >= 0; i -= 2) {
        ASSERT_TRUE(d.erase(keyNumber(i)));
        for (int j = 0; j < 20; ++j) {
            const bool kept = j % 2 == 0 || j < i;
            EXPECT_EQ(d.find(keyNumber(j)) != nullptr, kept) << "after erasing " << i << " key " << j;
        }
    }
    std::vector<Value> expected;
    for (int i = 0; i < 20; i += 2) expected.push_back(keyNumber(i));
    EXPECT_EQ(keysOf(d), expected);
    // Inserting again after the index has been dropped and rebuilt.
    for (int i = 1; i < 20; i += 2) d.set(keyNumber(i), num(i));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(*d.find(keyNumber(i)), num(i));
}

TEST(Dictionary, ErasingManyKeysAtOnceKeepsTheRestInOrderAndFindable) {
    Dictionary d;
    for (int i = 0; i < 40; ++i) d.set(keyNumber(i), num(i));
    List doomed;
    for (int i = 0; i < 40; i += 3) doomed.push_back(keyNumber(i));
    doomed.push_back(keyNumber(0));   // twice
    doomed.push_back(keyNumber(99));  // absent
    EXPECT_EQ(d.eraseKeys(doomed), 14u);
    std::vector<Value> expected;
    for (int i = 0; i < 40; ++i)
        if (i % 3 != 0) expected.push_back(keyNumber(i));
    EXPECT_EQ(keysOf(d), expected);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(d.find(keyNumber(i)) != nullptr, i % 3 != 0) << i;
    // Single erasures renumber the index in place.
    EXPECT_TRUE(d.erase(keyNumber(1)));
    for (int i = 2; i < 40; ++i) {
        if (i % 3 != 0) {
            EXPECT_EQ(*d.find(keyNumber(i)), num(i)) << i;
        }
    }
}

TEST(Dictionary, KeyKindTellsTextFromCodesFromAnythingElse) {
    using K = Dictionary::KeyKind;
    const std::pair<Value, K> cases[] = {
        {dict({}), K::Empty},
        {dict({{"a", num(1)}, {"b", num(2)}}), K::AllText},
        {dict({{Value::code(fourCC("pnam")), num(1)}}), K::AllCode},
        {dict({{"a", num(1)}, {Value::code(fourCC("pnam")), num(2)}}), K::Mixed},
        {dict({{Number::int32(1), num(1)}}), K::Mixed},
        {dict({{Value(Null{}), num(1)}}), K::Mixed},
    };
    for (const auto& [value, kind] : cases) EXPECT_EQ(value.dictionary()->keyKind(), kind);
}

TEST(Value, CopiesAreIndependent) {
    Value original = List{dict({{"k", "v"}})};
    Value copy = original;
    copy.list()->front().dictionary()->set("k", "changed");
    copy.list()->push_back(num(1));
    EXPECT_EQ(original, (List{dict({{"k", "v"}})}));
}
