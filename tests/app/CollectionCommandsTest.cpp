/*
 * Sends list, record, text and number commands to a running host, on values kept in a named store
 * ("Dict") and on values passed inside the event ("Hndl"). A typical case compares the reply and
 * then reads the delegate's store directly, so a right answer with a wrong side effect still
 * fails. Two negative answers are kept apart: std::nullopt is no reply, while kMissing is a reply
 * that holds the missing value. The sends of one test build on each other through the store, so
 * their order matters. The last fixture runs a script instead, to see the "Hndl" commands from the
 * caller's side.
 */
#include <gtest/gtest.h>

#include "CollectionCommandSupport.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {
using CollectionCommands = CollectionCommandTest;
}

// The first push finds no list under the key and creates one. An unknown operation is still
// answered, with the missing value, whereas an event with too few items gets no reply.
TEST_F(CollectionCommands, StoredListChangesStayInTheStore) {
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items", "push", "x"}), kMissing);
    ASSERT_NE(stored("s", "items"), nullptr);
    EXPECT_EQ(*stored("s", "items"), Value(List{"x"}));
    // Without a value, push appends an empty text. The list is then {"x", ""}, and unshift makes
    // it {"a", "x", ""}, which explains the count of 3 and the "" that pop returns.
    sendItems("Dict", "List", {"s", "items", "push"});
    sendItems("Dict", "List", {"s", "items", "unshift", "a"});
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items", "count"}), n(3));
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items", "pop"}), Value(""));
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items", "Join", "-"}), Value("a-x"));
    EXPECT_EQ(sendItems("Dict", "GetV", {"s", "items"}), Value(List{"a", "x"}));
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items", "nosuchoperation"}), kMissing);
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items"}), std::nullopt);  // too few items
}

// The kind of the stored value decides the answer: list operations on a stored text get no reply,
// while a stored list with an unusable operand or index gets the missing value. In both cases the
// stored value must come through untouched.
TEST_F(CollectionCommands, StoredListOperationsOnOtherValuesChangeNothing) {
    sendItems("Dict", "SetV", {"s", "text", "x"});
    EXPECT_EQ(sendItems("Dict", "List", {"s", "text", "push", "y"}), std::nullopt);
    EXPECT_EQ(*stored("s", "text"), Value("x"));
    sendItems("Dict", "SetV", {"s", "items", List{"apple", dict({{"a", n(1)}})}});
    // Had grep kept just the matching text, the record would be gone from the list; the next
    // comparison shows both items still there.
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items", "grep", "a"}), kMissing);
    EXPECT_EQ(*stored("s", "items"), Value(List{"apple", dict({{"a", n(1)}})}));
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items", "setlist", "text"}), kMissing);
    // Index 7 lies past the two stored items and is answered with the missing value, without
    // growing the list.
    EXPECT_EQ(sendItems("Dict", "List", {"s", "items", "objectatindex", n(7)}), kMissing);
    EXPECT_EQ(stored("s", "items")->list()->size(), 2u);
}

// The reply is a pair of the list after the operation and the operation's result. For {3, 1, 2},
// count gives {{3, 1, 2}, 3} and sort gives {{1, 2, 3}, missing}. When the first item is no list,
// the reply is a bare missing value, so a caller can't index into it blindly.
TEST_F(CollectionCommands, PassedListIsCopiedAndRepliedWithTheResult) {
    const List script{n(3), n(1), n(2)};
    EXPECT_EQ(sendItems("Hndl", "List", {script, "count"}), Value(List{script, n(3)}));
    EXPECT_EQ(sendItems("Hndl", "List", {script, "sort"}), Value(List{List{n(1), n(2), n(3)}, kMissing}));
    EXPECT_EQ(sendItems("Hndl", "List", {script, "unknown"}), Value(List{script, kMissing}));
    EXPECT_EQ(sendItems("Hndl", "List", {"not a list", "count"}), kMissing);
    // No "Dict" command is sent in this test, so a single entry here would come from a "Hndl"
    // command.
    EXPECT_TRUE(delegate().scriptVarDic.empty());
}

TEST_F(CollectionCommands, StoredRecordChangesStayInTheStore) {
    // The value comes before the key: this stores 42 under "answer".
    EXPECT_EQ(sendItems("Dict", "Dict", {"s", "rec", "setobjectforkey", n(42), "answer"}), kMissing);
    EXPECT_EQ(sendItems("Dict", "Dict", {"s", "rec", "objectforkey", "answer"}), n(42));
    // Keys are matched with their case, so "Answer" does not find "answer".
    EXPECT_EQ(sendItems("Dict", "Dict", {"s", "rec", "objectforkey", "Answer"}), kMissing);
    EXPECT_EQ(*stored("s", "rec"), dict({{"answer", n(42)}}));
    EXPECT_EQ(sendItems("Dict", "Dict", {"s", "rec", "setdict", "text"}), kMissing);
    EXPECT_EQ(*stored("s", "rec"), dict({{"answer", n(42)}}));
    sendItems("Dict", "SetV", {"s", "list", List{}});
    // The key already holds a list, if an empty one; it is not taken for a record and there is no
    // reply.
    EXPECT_EQ(sendItems("Dict", "Dict", {"s", "list", "count"}), std::nullopt);
}

// As with lists, the reply pairs the changed record with the result. The second send still finds
// "a" because the removal before it worked on a copy.
TEST_F(CollectionCommands, PassedRecordIsCopiedAndRepliedWithTheResult) {
    const Value ab = dict({{"a", n(1)}, {"b", n(2)}});
    EXPECT_EQ(sendItems("Hndl", "Dict", {ab, "removeobjectforkey", "a"}), Value(List{dict({{"b", n(2)}}), kMissing}));
    EXPECT_EQ(sendItems("Hndl", "Dict", {ab, "count"}), Value(List{ab, n(2)}));
    EXPECT_EQ(sendItems("Hndl", "Dict", {List{n(1)}, "count"}), kMissing);
}

// Appending to an absent key creates the text, and the reply is the whole text so far. Comparisons
// answer -1, 0 or 1 for the stored text lying before, at or after the operand.
TEST_F(CollectionCommands, StoredText) {
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "t", "append", "abc"}), Value("abc"));
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "t", "append", "def"}), Value("abcdef"));
    sendItems("Dict", "SetV", {"s", "a", "a"});
    // Plain comparison goes by character code: 'a' is 97 and 'B' is 66, so the stored text comes
    // after. Ignoring case, a comes before b and the sign turns around.
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "a", "compare", "B"}), n(1));
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "a", "compare", "B", "caseInsensitiveCompare"}), n(-1));
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "a", "compare", "a"}), n(0));
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "a", "reverse"}), kMissing);
    // An absent text sorts before "x", and asking about it must not create the key.
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "absent", "compare", "x"}), n(-1));
    EXPECT_EQ(stored("s", "absent"), nullptr);
    sendItems("Dict", "SetV", {"s", "n", n(5)});
    // Append does not convert: neither a stored number nor a list operand is turned into text, and
    // both stored values stay as they were.
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "n", "append", "x"}), kMissing);
    EXPECT_EQ(sendItems("Dict", "Text", {"s", "t", "append", List{}}), kMissing);
    EXPECT_EQ(*stored("s", "n"), n(5));
    EXPECT_EQ(*stored("s", "t"), Value("abcdef"));
}

TEST_F(CollectionCommands, StoredNumberArithmeticRepliesReals) {
    struct Step {
        const char* key;
        List operation;
        std::optional<double> reply;  // nothing: missing value, and the stored value stays
    };
    // "count" is deliberately not set here: its first step adds 1 to a number that does not exist
    // yet and gets 1.0.
    sendItems("Dict", "SetV", {"s", "ten", n(10)});
    sendItems("Dict", "SetV", {"s", "tenth", Value::float64(0.1)});
    sendItems("Dict", "SetV", {"s", "huge", Value::float64(1e300)});
    // The steps share the store, so their order matters: "ten" goes 10 / 4 = 2.5, 2.5 * 4 = 10, 10
    // - 12 = -2, and the later failing steps must leave it at -2. The "tenth" step expects exactly
    // the double 0.3, although adding 0.1 and 0.2 as doubles gives 0.30000000000000004, so the sum
    // has to be made in decimal.
    const Step steps[] = {
        {"count", {"+", n(1)}, 1.0},
        {"count", {"+", n(1)}, 2.0},
        {"count", {"+", n(1)}, 3.0},
        {"ten", {"/", n(4)}, 2.5},
        {"ten", {"*", n(4)}, 10.0},
        {"ten", {"-", n(12)}, -2.0},
        {"tenth", {"+", Value::float64(0.2)}, 0.3},
        {"ten", {"/", n(0)}, std::nullopt},
        {"ten", {"/"}, std::nullopt},  // the absent operand is 0
        {"huge", {"+", n(1)}, std::nullopt},
        {"ten", {"+", "5"}, std::nullopt},
        {"ten", {"%", n(2)}, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key + std::string(" ") + *step.operation[0].text());
        // The empty Value covers a key that is not stored yet. The steps that compare with it use
        // keys that exist by then.
        const Value before = stored("s", step.key) ? *stored("s", step.key) : Value();
        List items{"s", step.key};
        items.insert(items.end(), step.operation.begin(), step.operation.end());
        // The raw descriptor is kept so that the reply can be checked as a real before any
        // conversion to a value.
        const std::optional<Descriptor> reply = sendRaw("Dict", "Num_", items);
        ASSERT_TRUE(reply);
        if (step.reply) {
            EXPECT_EQ(*reply, Descriptor::float64(*step.reply));
        } else {
            EXPECT_EQ(valueFromDescriptor(*reply), kMissing);
            EXPECT_EQ(*stored("s", step.key), before);
        }
    }
}

TEST_F(CollectionCommands, StoredNumbersKeepEveryDecimalDigitWhileTheScriptGetsReals) {
    struct Step {
        const char* key;
        List operation;
        double reply;
        const char* storedText;  // the stored number, written out
    };
    // This is 2 to the 53rd power, above which doubles can no longer hold every integer.
    sendItems("Dict", "SetV", {"s", "big", Value::float64(9007199254740992.0)});
    // For "big", adding 1 stores ...993, which no double can hold, so the reply rounds to ...992;
    // the next 1 gives ...994 from the exact stored value. Had the rounded reply been stored, the
    // sum would stick at ...992. "mixed" starts absent and runs 0.5, 1.5, 0.5 (true counts as 1),
    // 4000000000.5, 13000000000.5, and the division by 0.1 then multiplies by exactly ten.
    const Step steps[] = {
        {"j", {"+", n(1)}, 1.0, "1"},
        {"j", {"/", n(3)}, 1.0 / 3.0, "0.33333333333333333333333333333333333333"},
        {"j", {"*", n(3)}, 1.0, "0.99999999999999999999999999999999999999"},
        // Past a real's 53 bits the reply is the nearest real, the store grows exactly.
        {"big", {"+", n(1)}, 9007199254740992.0, "9007199254740993"},
        {"big", {"+", n(1)}, 9007199254740994.0, "9007199254740994"},
        // Operands of the other number kinds meet the stored decimal by value.
        {"mixed", {"+", Value(Number::float32(0.5f))}, 0.5, "0.5"},
        {"mixed", {"*", Value(Number::int16(3))}, 1.5, "1.5"},
        {"mixed", {"-", Value::boolean(true)}, 0.5, "0.5"},
        {"mixed", {"+", Value(Number::uint32(4000000000u))}, 4000000000.5, "4000000000.5"},
        {"mixed", {"-", Value::int64(-9000000000)}, 13000000000.5, "13000000000.5"},
        {"mixed", {"/", Value::float64(0.1)}, 130000000005.0, "130000000005"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key + std::string(" ") + *step.operation[0].text());
        List items{"s", step.key};
        items.insert(items.end(), step.operation.begin(), step.operation.end());
        EXPECT_EQ(sendRaw("Dict", "Num_", items), Descriptor::float64(step.reply));
        ASSERT_NE(stored("s", step.key), nullptr);
        // Comparing the written form catches digits that a comparison of doubles would round away.
        EXPECT_EQ(describe(*stored("s", step.key)), step.storedText);
    }
    // Reading the stored decimal gives the real; "not" reads its integer part.
    EXPECT_EQ(sendRaw("Dict", "GetV", {"s", "j"}), Descriptor::float64(1.0));
    // The stored 0.999... has the integer part 0, hence the reply 1, even though the same key has
    // just been read as 1.0.
    EXPECT_EQ(sendRaw("Dict", "Num_", {"s", "j", "not"}), Descriptor::int32(1));
}

// The result replaces the stored value and is replied as an integer, unlike the arithmetic
// operations. 0.5 gives 1 because its integer part is 0, and true counts as 1 and gives 0.
TEST_F(CollectionCommands, StoredNumberNotRepliesAnInteger) {
    struct Case {
        Value stored;
        int expected;
    };
    const Case cases[] = {{n(0), 1}, {n(1), 0}, {Value::float64(0.5), 1}, {Value::boolean(true), 0}};
    for (const Case& c : cases) {
        sendItems("Dict", "SetV", {"s", "v", c.stored});
        EXPECT_EQ(sendRaw("Dict", "Num_", {"s", "v", "not"}), Descriptor::int32(c.expected));
        EXPECT_EQ(*stored("s", "v"), n(c.expected));
    }
    sendItems("Dict", "SetV", {"s", "text", "5"});
    // A text that looks like a number is not converted; the operation is refused and the text
    // stays.
    EXPECT_EQ(sendItems("Dict", "Num_", {"s", "text", "+", n(1)}), kMissing);
    EXPECT_EQ(*stored("s", "text"), Value("5"));
}

namespace {

// The script keeps its own list and record; the "Hndl" commands answer changed copies.
class ScriptOwnValues : public CollectionCommandTest {
protected:
    // Overrides the base set-up so that the host starts once, with this script. The handler edits
    // copies first and only then stores its own variables, so a change made through a shared value
    // would show up in store "t". Index 0 of each reply is the changed copy.
    void SetUp() override {
        startHost(R"JS(
function doInit() { return {}; }
function doEditCopies() {
    var list = [3, 1, 2];
    var record = {a: 1, b: 2};
    var sorted = Kestrune.send("Hndl", "List", [list, "sort"]);
    var trimmed = Kestrune.send("Hndl", "Dict", [record, "removeobjectforkey", "a"]);
    Kestrune.send("Dict", "SetV", ["t", "list", list]);
    Kestrune.send("Dict", "SetV", ["t", "sorted", sorted[0]]);
    Kestrune.send("Dict", "SetV", ["t", "record", record]);
    Kestrune.send("Dict", "SetV", ["t", "trimmed", trimmed[0]]);
    return {};
}
)JS");
    }
};

}  // namespace

TEST_F(ScriptOwnValues, HandleCommandsNeverChangeTheScriptsValues) {
    delegate().doAppleScriptWithFunction("doEditCopies", {});
    // Stops the test if the handler did not get as far as storing, before the pointers below are
    // dereferenced.
    ASSERT_NE(stored("t", "list"), nullptr);
    EXPECT_EQ(*stored("t", "list"), Value(List{n(3), n(1), n(2)}));
    EXPECT_EQ(*stored("t", "sorted"), Value(List{n(1), n(2), n(3)}));
    EXPECT_EQ(*stored("t", "record"), dict({{"a", n(1)}, {"b", n(2)}}));
    EXPECT_EQ(*stored("t", "trimmed"), dict({{"b", n(2)}}));
}
