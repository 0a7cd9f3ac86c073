/*
 * Sends "Dict" commands with lists of items and checks both their replies and what they leave in
 * the delegate's scriptVarDic, which holds a dictionary for each store name. The first item names
 * the store, and the key, value or sort option follows. Two outcomes have to be told apart: no
 * reply at all, when the number of items does not fit, and a missing value, when the command ran
 * but had nothing to give. Tests fill the stores through SetV and read them back through the other
 * commands or directly.
 */
#include <gtest/gtest.h>

#include "CollectionCommandSupport.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {
using StoreCommands = CollectionCommandTest;
}

// Reading from an unknown store creates it, but the default is only replied and not saved: the
// store is still empty after "blue" was returned.
TEST_F(StoreCommands, GetValueFallsBackToTheDefaultAndLeavesTheStoreBehind) {
    EXPECT_EQ(sendItems("Dict", "GetV", {"prefs", "color", "blue"}), Value("blue"));
    EXPECT_EQ(sendItems("Dict", "GetV", {"prefs", "color"}), kMissing);
    const Value* prefs = delegate().scriptVarDic.find("prefs");
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(*prefs, Value(Dictionary()));
}

TEST_F(StoreCommands, SetThenGetWithKeysComparedAsValues) {
    EXPECT_EQ(sendItems("Dict", "SetV", {"prefs", "color", "red"}), std::nullopt);
    EXPECT_EQ(sendItems("Dict", "GetV", {"prefs", "color"}), Value("red"));
    // Keys differ by case, so "Color" does not find "color".
    EXPECT_EQ(sendItems("Dict", "GetV", {"prefs", "Color"}), kMissing);
    // The number 1 and the text "1" name different stores and keys.
    sendItems("Dict", "SetV", {n(1), n(1), "number"});
    EXPECT_EQ(sendItems("Dict", "GetV", {"1", "1"}), kMissing);
    EXPECT_EQ(sendItems("Dict", "GetV", {n(1), n(1)}), Value("number"));
    // Values come back as they were sent, records included.
    const Value nested = List{n(1), dict({{"a", List{"x"}}})};
    sendItems("Dict", "SetV", {"prefs", "nested", nested});
    EXPECT_EQ(sendItems("Dict", "GetV", {"prefs", "nested"}), nested);
}

TEST_F(StoreCommands, ItemCountsThatDoNotFitDoNothing) {
    // SetV takes exactly three items; with a fourth, the value is not stored at all.
    EXPECT_EQ(sendItems("Dict", "SetV", {"prefs", "color", "red", "extra"}), std::nullopt);
    EXPECT_EQ(stored("prefs", "color"), nullptr);
    sendItems("Dict", "SetV", {"prefs", "color", "red"});
    EXPECT_EQ(sendItems("Dict", "GetL", {"prefs", "color", "extra"}), std::nullopt);
    EXPECT_EQ(sendItems("Dict", "DelV", {"prefs"}), std::nullopt);
    EXPECT_EQ(sendItems("Dict", "DelA", {"prefs", "color"}), std::nullopt);
    EXPECT_EQ(sendItems("Dict", "GetV", {"prefs"}), std::nullopt);
    EXPECT_EQ(sendItems("Dict", "AKey", {}), std::nullopt);
    // The value is still there, so neither the DelV without a key nor the DelA with one too many
    // deleted anything.
    ASSERT_NE(stored("prefs", "color"), nullptr);
}

TEST_F(StoreCommands, GetListRepliesAnEmptyListForAnAbsentKey) {
    EXPECT_EQ(sendItems("Dict", "GetL", {"prefs", "absent"}), Value(List()));
    // GetL replies a stored value as it is: the text "x" is not wrapped in a list. The empty list
    // stands in only for an absent key.
    sendItems("Dict", "SetV", {"prefs", "x", "x"});
    EXPECT_EQ(sendItems("Dict", "GetL", {"prefs", "x"}), Value("x"));
}

TEST_F(StoreCommands, DeletingAndClearing) {
    sendItems("Dict", "SetV", {"prefs", "a", n(1)});
    sendItems("Dict", "SetV", {"prefs", "b", n(2)});
    sendItems("Dict", "SetV", {"other", "c", n(3)});
    sendItems("Dict", "DelV", {"prefs", "a"});
    // Deleting an absent key is harmless and leaves "b" in place.
    sendItems("Dict", "DelV", {"prefs", "absent"});
    EXPECT_EQ(sendItems("Dict", "AKey", {"prefs"}), Value(List{"b"}));
    // DelA empties the store but keeps it, whereas Init below drops the stores themselves.
    sendItems("Dict", "DelA", {"prefs"});
    EXPECT_EQ(sendItems("Dict", "AKey", {"prefs"}), Value(List()));
    EXPECT_NE(delegate().scriptVarDic.find("prefs"), nullptr);
    EXPECT_EQ(sendItems("Dict", "Init", {}), std::nullopt);
    EXPECT_TRUE(delegate().scriptVarDic.empty());
}

TEST_F(StoreCommands, KeysAndValuesSortOnlyByAnExactlyNamedComparison) {
    // Each key is stored as its own value, so one expected list serves for both the keys and the
    // values. The insertion order b, B, a differs from each sorted order.
    for (const char* key : {"b", "B", "a"}) sendItems("Dict", "SetV", {"keys", key, key});
    struct Case {
        const char* option;
        List expected;
    };
    const Case cases[] = {
        {"compare", {"B", "a", "b"}},
        {"CaseInsensitiveCompare", {"b", "B", "a"}},  // not an option: the store's order
        {"", {"b", "B", "a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sendItems("Dict", "AKey", {"keys", c.option}), Value(c.expected)) << c.option;
        EXPECT_EQ(sendItems("Dict", "AVal", {"keys", c.option}), Value(c.expected)) << c.option;
    }
    const std::optional<Value> folded = sendItems("Dict", "AKey", {"keys", "caseInsensitiveCompare"});
    ASSERT_TRUE(folded && folded->list() && folded->list()->size() == 3);
    // Without case, "b" and "B" are equal and may come in either order, so only the first place is
    // certain.
    EXPECT_EQ(folded->list()->front(), Value("a"));
    EXPECT_EQ(sendItems("Dict", "AKey", {"keys"}), Value(List{"b", "B", "a"}));

    sendItems("Dict", "SetV", {"mixed", "t", "text"});
    sendItems("Dict", "SetV", {"mixed", "n", n(1)});
    // A text and a number cannot be put in order, so the command replies a missing value rather
    // than an unsorted list.
    EXPECT_EQ(sendItems("Dict", "AVal", {"mixed", "compare"}), kMissing);
}
