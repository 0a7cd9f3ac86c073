// "Text"/"Regx" as the script sends it: operation, pattern, subject [, fourth item].
#include <gtest/gtest.h>

#include "CollectionCommandSupport.h"

namespace kestrune::testing {
namespace {

// Sends the items as one list argument. An empty optional means that no reply came, which the
// tests keep apart from a reply of missing value.
class RegexCommandTest : public CollectionCommandTest {
protected:
    std::optional<Value> regex(const List& items) { return sendItems("Text", "Regx", items); }
};

Value texts(std::initializer_list<const char*> items) {
    List list;
    for (const char* item : items) list.emplace_back(item);
    return list;
}

TEST_F(RegexCommandTest, OperationsUnderBothNames) {
    struct Case {
        List items;
        Value reply;
    };
    // Without a fourth item, or with an empty one, capture gives group 1. A number picks the
    // group, with 2.7 cut to 2, and group 0 is the whole match. A list gives a list of the same
    // length, with a missing value where there is no such group. Split drops empty parts at the
    // end but keeps those at the start and in the middle, and replace without a template deletes
    // the matches.
    const Case cases[] = {
        {{"ismatched", "b+", "abbc"}, n(1)},
        {{"isMatchedByRegex", "^b", "abbc"}, n(0)},
        {{"ismatched", "(?i)B", "abc"}, n(1)},
        {{"matchedlist", "[0-9]+", "a1b22c333"}, texts({"1", "22", "333"})},
        {{"componentsmatchedbyregex", "[0-9]+", "abc"}, Value(List{})},
        {{"capture", "(\\w+)=(\\w+)", "key=value"}, "key"},
        {{"capture", "(\\w+)=(\\w+)", "key=value", ""}, "key"},
        {{"stringbymatching", "(\\w+)=(\\w+)", "key=value", n(2)}, "value"},
        {{"capture", "(\\w+)=(\\w+)", "key=value", Value::float64(2.7)}, "value"},
        {{"capture", "(\\w+)=(\\w+)", "key=value", "2"}, "value"},
        {{"capture", "(\\w+)=(\\w+)", "key=value", n(0)}, "key=value"},
        {{"capture", "(\\w+)=(\\w+)", "key=value", "x"}, "key=value"},  // other text reads as 0
        {{"capture", "(\\w+)=(\\w+)", "key=value", List{n(1), n(2)}}, texts({"key", "value"})},
        {{"capture", "(\\w+)=(\\w+)", "key=value", List{n(2), n(9), List{}}}, List{"value", kMissing, kMissing}},
        {{"capture", "(\\w+)=(\\w+)", "key=value", List{}}, Value(List{})},
        {{"capture", "(\\w+)=(\\w+)", "nothing"}, kMissing},
        {{"capture", "a(x)?b", "ab", n(1)}, kMissing},
        {{"CAPTURE", "(a)", "a"}, "a"},
        {{"split", ",", "a,b,,c"}, texts({"a", "b", "", "c"})},
        {{"split", ",", "a,b,,"}, texts({"a", "b"})},
        {{"split", ",", ",a"}, texts({"", "a"})},
        {{"componentsseparatedbyregex", "(-)", "1-2"}, texts({"1", "-", "2"})},
        {{"split", ",", ""}, Value(List{})},
        {{"replace", "(\\w+) (\\w+)", "hello world", "$2 $1"}, "world hello"},
        {{"stringbyreplacingoccurrencesofregex", "o", "foo"}, "f"},
        {{"replace", "o", "foo", "0", "ignored fifth item"}, "f00"},
        {{"nosuchoperation", "a", "a"}, kMissing},
    };
    for (const Case& c : cases) EXPECT_EQ(regex(c.items), c.reply) << describe(c.items);
}

TEST_F(RegexCommandTest, BadInputRepliesMissingValueOrNothing) {
    struct Case {
        List items;
        std::optional<Value> reply;
    };
    // Too few items give no reply at all, while a bad pattern, group, template or kind of value is
    // answered with a missing value. In the last case 40 letters can be divided among the nested
    // repeats in a huge number of ways before the "!" rules out each, so only the time limit ends
    // the search.
    const Case cases[] = {
        {{"ismatched", "a"}, std::nullopt},  // fewer than three items
        {{}, std::nullopt},
        {{"ismatched", "(", "abc"}, kMissing},
        {{"split", "[z-a]", "abc"}, kMissing},
        {{"capture", "(a)", "a", n(2)}, kMissing},
        {{"capture", "(a)", "a", n(-1)}, kMissing},
        {{"capture", "(a)", "a", dict({{"x", n(1)}})}, kMissing},
        {{"replace", "(a)", "a", "$9"}, kMissing},
        {{"replace", "a", "a", n(1)}, kMissing},
        {{"ismatched", n(1), "1"}, kMissing},
        {{"ismatched", "1", List{"1"}}, kMissing},
        {{n(5), "a", "a"}, kMissing},
        {{"ismatched", "(a+)+$", std::string(40, 'a') + "!"}, kMissing},  // stops at the time limit
    };
    for (const Case& c : cases) EXPECT_EQ(regex(c.items), c.reply) << describe(c.items);
    EXPECT_TRUE(logged("time limit"));
    EXPECT_TRUE(logged("U_REGEX_MISMATCHED_PAREN"));
}

TEST_F(RegexCommandTest, SingleTextIsOneItemAndDoesNothing) {
    // A bare text counts as a list of one, which is below the three items needed, so no reply
    // comes.
    EXPECT_EQ(send("Text", "Regx", text("ismatched")), std::nullopt);
}

TEST_F(RegexCommandTest, VeryLongSubject) {
    // 2 << 20 is 2,097,152 characters, and the match lies behind all of them.
    std::string subject(2 << 20, 'x');
    subject += "needle";
    EXPECT_EQ(regex({"capture", "(ne+dle)$", subject}), Value("needle"));
}

// Starts from the plain host fixture because the command comes from a script here and not from the
// test.
class RegexFromScriptTest : public HostFixture {};

TEST_F(RegexFromScriptTest, ReplyReachesTheScript) {
    // The raw string leaves both backslashes for JavaScript, which turns them into the one that
    // the pattern needs. The log is read right after the start, so doRun has to have run by then.
    startHost(R"JS(
function doInit() { return {}; }
function doRun() {
  var r = Kestrune.send("Text", "Regx", ["replace", "(\\d+)", "a1b22", "<$1>"]);
  var n = Kestrune.send("Text", "Regx", ["ismatched", "x", "abc"]);
  console.log("regex " + r + " " + n);
}
)JS");
    // The matches "1" and "22" are each wrapped by the template, and the number 0 of the failed
    // match is joined on as text.
    EXPECT_TRUE(logged("regex a<1>b<22> 0"));
}

}  // namespace
}  // namespace kestrune::testing
