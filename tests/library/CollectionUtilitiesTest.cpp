/*
 * Runs the collection helpers on small literal values and compares whole results: lowering keys
 * into a new record, storing a placeholder where a value is absent, and putting an item at the
 * front of a length-limited list. The placeholder tests change process-wide state, so they share a
 * fixture that resets it after each test; the other tests build their own data and need no order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Library/value/CollectionUtilities.h"
#include "library/ValuePrinters.h"

using namespace kestrune;
using namespace kestrune::testing_values;

TEST(LowercaseKeyDictionary, LowersTextKeysOfNestedRecordsButNotOfRecordsInLists) {
    const Dictionary original = dict({
        {"MenuBarItemTitle", "T"},
        {"Inner", dict({{"DeepKey", dict({{"DeeperKey", num(1)}})}})},
        {"Windows", List{dict({{"KeepCase", num(2)}}), List{dict({{"AlsoKept", num(3)}})}}},
        {Value::code(fourCC("PNAM")), "code keys stay"},
        {"ÄrgerÖl", num(4)},
    });
    const Dictionary lowered = lowercaseKeyDictionary(original);

    EXPECT_EQ(keysOf(lowered), (std::vector<Value>{"menubaritemtitle", "inner", "windows",
                                                    Value::code(fourCC("PNAM")), "ärgeröl"}));
    const Dictionary& inner = *lowered.find("inner")->dictionary();
    EXPECT_EQ(keysOf(inner), std::vector<Value>{"deepkey"});
    EXPECT_EQ(keysOf(*inner.find("deepkey")->dictionary()), std::vector<Value>{"deeperkey"});
    // Lowering follows records nested directly in records but stops at a list, so KeepCase and
    // AlsoKept come back unchanged at both list depths.
    EXPECT_EQ(*lowered.find("windows"),
              Value(List{dict({{"KeepCase", num(2)}}), List{dict({{"AlsoKept", num(3)}})}}));
    // The caller's record is left as it was.
    EXPECT_EQ(keysOf(original).front(), Value("MenuBarItemTitle"));
}

TEST(LowercaseKeyDictionary, OfKeysDifferingOnlyInCaseTheLaterValueWinsInTheFirstPlace) {
    // Key and KEY both become key: the first fixes the position ahead of other, the later one
    // replaces 1 with 3.
    const Dictionary lowered = lowercaseKeyDictionary(dict({{"Key", num(1)}, {"other", num(2)}, {"KEY", num(3)}}));
    EXPECT_EQ(keysOf(lowered), (std::vector<Value>{"key", "other"}));
    EXPECT_EQ(*lowered.find("key"), num(3));
}

class AbsentValuePlaceholders : public testing::Test {
protected:
    // The placeholders are process-wide; leave them as the next test expects them.
    void TearDown() override {
        setSetObjectNullValue(Null{});
        setAddObjectOrNullObject(Null{});
    }
};

TEST_F(AbsentValuePlaceholders, AbsentValuesBecomeNullUntilAPlaceholderIsSet) {
    const Value present = "here";
    Dictionary d;
    List l;
    // A null pointer stands for the absent value; the key is stored all the same.
    setObjectOrNull(d, nullptr, "absent");
    setObjectOrNull(d, &present, "present");
    addObjectOrNull(l, nullptr);
    addObjectOrNull(l, &present);
    EXPECT_EQ(Value(d), Value(dict({{"absent", Null{}}, {"present", "here"}})));
    EXPECT_EQ(Value(l), Value(List{Null{}, "here"}));
}

TEST_F(AbsentValuePlaceholders, EachContainerKindHasItsOwnPlaceholder) {
    // The two placeholders differ, so a helper that read the other one's setting would fail here.
    setSetObjectNullValue(Value::missingValue());
    setAddObjectOrNullObject(Value::code(fourCC("none")));
    Dictionary d;
    List l;
    setObjectOrNull(d, nullptr, "absent");
    addObjectOrNull(l, nullptr);
    EXPECT_EQ(*d.find("absent"), Value::missingValue());
    EXPECT_EQ(l, List{Value::code(fourCC("none"))});
}

TEST(AddObjectToFront, MovesOrInsertsAtTheFrontAndTrims) {
    struct Row {
        const char* what;
        List list;
        Value o;
        std::size_t maxCount;
        List expected;
    };
    // Equal items are removed before the limit applies: d in front of a, b, c makes four, and a
    // limit of 3 drops c. In the number row the passed float 1.0 replaces the equal int 1, while
    // the text 1 stays.
    const Row rows[] = {
        {"existing item moves without growing", {"a", "b", "c"}, "b", 4, {"b", "a", "c"}},
        {"already in front", {"a", "b"}, "a", 4, {"a", "b"}},
        {"new item pushes the last one out", {"a", "b", "c"}, "d", 3, {"d", "a", "b"}},
        {"every equal item is removed", {"a", "b", "a", "a"}, "a", 4, {"a", "b"}},
        {"equal by value across number kinds, not texts", {num(1), "1", Number::float64(2)}, Number::float64(1.0), 4,
         {Number::float64(1.0), "1", Number::float64(2)}},
        {"trims a list already too long", {"a", "b", "c", "d", "e"}, "f", 2, {"f", "a"}},
        {"limit zero keeps nothing", {"a"}, "b", 0, {}},
        {"empty list", {}, "a", 4, {"a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The helper edits its list in place and the rows are const, so it works on a copy.
        List list = row.list;
        addObjectToFront(list, row.o, row.maxCount);
        EXPECT_EQ(Value(list), Value(row.expected));
    }
}
