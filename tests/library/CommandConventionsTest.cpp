/*
 * Drives commands through an EventManager and checks how the direct parameter reaches the serving
 * operation and how its reply returns. The fixture registers an operation that records what it saw
 * and may then reply. Tests use dispatch to inspect the reply event, send when the direct reply is
 * enough, and dispatchPacked for lists packed as UTF-16 units. Captured log lines show which
 * failures are reported and which stay silent. Loops register the same pair again for each row, so
 * they rely on the newest registration being the one that serves.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/Log.h"
#include "Library/events/Command.h"
#include "Library/events/EventManager.h"
#include "library/ValuePrinters.h"

using namespace kestrune;

namespace {

using D = Descriptor;

constexpr FourCharCode kTestClass = fourCC("Test");
constexpr FourCharCode kTestID = fourCC("Cmnd");

Value num(int i) { return Number::int32(i); }

// What the serving operation saw of the direct parameter.
struct Seen {
    bool served = false;  // the serving operation ran
    List items;
    // Empty means that no record was read, which differs from reading a record without fields.
    std::optional<Value> record;
    std::optional<Value> value;
};

class CommandConventions : public testing::Test {
protected:
    void SetUp() override {
        // The sink captures this, so TearDown has to remove it before the fixture goes away.
        log::setSink([this](std::string_view line) { logLines.emplace_back(line); });
    }
    void TearDown() override { log::setSink({}); }

    // A test command that records what it was given and replies through `reply`.
    void registerCommand(ParameterShape shape, ItemCount count,
                         std::function<void(const CommandRequest&, CommandReply&)> reply = {},
                         FourCharCode eventClass = kTestClass) {
        const CommandSpec command{eventClass, kTestID, "handleAppleEvent_test", shape, count};
        // The operation runs after this function has returned, so reply is captured by copy. What
        // the request held is recorded before reply runs, and so survives a reply that throws.
        manager.registerCommand(command, [this, reply](const CommandRequest& request, CommandReply& r) {
                                    seen.served = true;
                                    seen.items = request.items();
                                    if (request.record()) seen.record = Value(*request.record());
                                    if (request.value()) seen.value = *request.value();
                                    if (reply) reply(request, r);
                                });
    }

    // Sends through dispatch so that the reply event itself can be inspected.
    AppleEvent dispatch(std::optional<D> direct, FourCharCode eventClass = kTestClass) {
        AppleEvent event{eventClass, kTestID, {}};
        // With nullopt the event has no direct parameter at all, which is a different case from an
        // empty list.
        if (direct) event.setDirectParameter(std::move(*direct));
        AppleEvent reply;
        // The result goes into a member because the return value is already taken by the reply.
        dispatched = manager.dispatch(event, reply);
        return reply;
    }

    EventManager manager;
    Seen seen;
    bool dispatched = false;  // whether any operation serves the pair
    std::vector<std::string> logLines;
};

D list(std::vector<D> items) { return D::list(std::move(items)); }
// Items are numbered from zero: texts(2) gives item0 and item1.
D texts(int n) {
    D::Items items;
    for (int i = 0; i < n; ++i) items.push_back(D::text("item" + std::to_string(i)));
    return D::list(std::move(items));
}
// A descriptor with no value form; the tests use it for input that can't be read.
D opaque() { return D::other(fourCC("alis"), std::nullopt); }

}  // namespace

TEST_F(CommandConventions, ItemCountDecidesWhetherTheCommandRunsAndAFailedCheckRepliesNothing) {
    struct Row {
        const char* what;
        ItemCount count;
        std::optional<D> direct;
        bool runs;
    };
    // One unreadable item voids the whole list: the text a next to opaque() counts as zero, not
    // one, and so fails at least 1. A record with two fields is still a single item.
    const Row rows[] = {
        {"at least 2, one item", ItemCount::atLeast(2), texts(1), false},
        {"at least 2, two items", ItemCount::atLeast(2), texts(2), true},
        {"at least 2, extra items ignored", ItemCount::atLeast(2), texts(5), true},
        {"at least 2, a single text is one item", ItemCount::atLeast(2), D::text("path"), false},
        {"at least 2, a user-field record is one item", ItemCount::atLeast(2),
         D::userRecord({{"a", D::int32(1)}, {"b", D::int32(2)}}), false},
        {"at least 1, a single text is one item", ItemCount::atLeast(1), D::text("path"), true},
        {"at least 1, no parameter counts as zero", ItemCount::atLeast(1), std::nullopt, false},
        {"at least 1, an item without form counts as zero", ItemCount::atLeast(1), list({D::text("a"), opaque()}),
         false},
        {"exactly 3, two items", ItemCount::exactly(3), texts(2), false},
        {"exactly 3, three items", ItemCount::exactly(3), texts(3), true},
        {"exactly 3, four items", ItemCount::exactly(3), texts(4), false},
        {"any count, no parameter", ItemCount::any(), std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without this reset, served would stay true from an earlier row and hide a command that
        // was wrongly skipped.
        seen = {};
        registerCommand(ParameterShape::List, row.count,
                        [](const CommandRequest&, CommandReply& r) { r.set(Value::truth(true)); });
        const AppleEvent reply = dispatch(row.direct);
        // A failed count still means that the pair is served: dispatch returns true and the reply
        // is simply empty.
        EXPECT_TRUE(dispatched);
        EXPECT_EQ(seen.served, row.runs);
        if (row.runs) {
            ASSERT_NE(reply.directParameter(), nullptr);
            // Value::truth(true) is sent as the 32-bit integer 1.
            EXPECT_EQ(*reply.directParameter(), D::int32(1));
        } else {
            EXPECT_TRUE(reply.parameters.empty());
        }
    }
    // A failed count check is silent, unlike a failure inside the operation.
    EXPECT_TRUE(logLines.empty());
}

TEST_F(CommandConventions, EachShapeReadsTheDirectParameterItsOwnWay) {
    const D userRecord = D::userRecord({{"Name", D::text("n")}, {"count", D::int16(2)}});
    Dictionary asDictionary;
    asDictionary.set("Name", "n");
    asDictionary.set("count", Number::int16(2));

    struct Row {
        const char* what;
        ParameterShape shape;
        std::optional<D> direct;
        List items;
        std::optional<Value> record;
        std::optional<Value> value;
    };
    // A text read as a record gives an empty record, but a non-empty list or no parameter gives
    // none. Items stay empty for every shape other than List.
    const Row rows[] = {
        {"list of a list", ParameterShape::List, list({D::text("a"), D::int32(1)}), {"a", num(1)}, {}, {}},
        {"list of a single text", ParameterShape::List, D::text("only"), {"only"}, {}, {}},
        {"list of an empty list", ParameterShape::List, D::list(), {}, {}, {}},
        {"record of a record, keys as sent", ParameterShape::Record, userRecord, {}, Value(asDictionary), {}},
        {"record of a text", ParameterShape::Record, D::text("x"), {}, Value(Dictionary{}), {}},
        {"record of a non-empty list", ParameterShape::Record, texts(1), {}, {}, {}},
        {"record of nothing", ParameterShape::Record, std::nullopt, {}, {}, {}},
        {"value of a list", ParameterShape::Value, texts(1), {}, {}, Value(List{"item0"})},
        {"value of a record", ParameterShape::Value, userRecord, {}, {}, Value(asDictionary)},
        {"value without form", ParameterShape::Value, opaque(), {}, {}, {}},
        {"value of nothing", ParameterShape::Value, std::nullopt, {}, {}, {}},
        {"none reads nothing", ParameterShape::None, texts(2), {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        seen = {};
        // Any count is accepted, so the operation runs even for unreadable or absent input and the
        // row shows what it received.
        registerCommand(row.shape, ItemCount::any());
        dispatch(row.direct);
        ASSERT_TRUE(seen.served);
        EXPECT_EQ(Value(seen.items), Value(row.items));
        EXPECT_EQ(seen.record, row.record);
        EXPECT_EQ(seen.value, row.value);
    }
}

// A packed list is read item by item, as it is asked for; a text item also reads as its UTF-16
// units as they stand. A damaged one reads as no items, as its descriptor would.
TEST_F(CommandConventions, PackedListItemsReadOneByOneAndTextsAsTheirUnits) {
    std::vector<std::optional<std::u16string>> units;
    std::vector<std::optional<std::string>> texts;
    std::optional<Value> second;
    std::size_t count = 0;
    // The lambda refers to locals of this test, so the command may only be dispatched while they
    // are in scope.
    registerCommand(ParameterShape::List, ItemCount::any(), [&](const CommandRequest& request, CommandReply&) {
        units.clear();
        texts.clear();
        // The loop goes one past the three items, so index 3 shows how an absent item reads.
        for (std::size_t i = 0; i < 4; ++i) {
            const auto u = request.textUnits(i);
            units.push_back(u ? std::optional<std::u16string>(*u) : std::nullopt);
            // Null means present but not text; an absent item gives the empty text instead.
            const std::string* text = request.textOrEmpty(i);
            texts.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
        }
        second = request.item(1) ? std::optional<Value>(*request.item(1)) : std::nullopt;
        count = request.count();
    });
    // Inside an event, or straight from the units with no event: both read alike.
    for (const bool inEvent : {true, false}) {
        SCOPED_TRACE(inEvent ? "in an event" : "without an event");
        const auto dispatchPacked = [&](std::u16string packed) {
            AppleEvent event{kTestClass, kTestID, {}};
            event.packedDirect.assign(packed);
            AppleEvent reply;
            CommandReply direct;
            // Both routes must report the pair as served, even when the packed units are damaged.
            EXPECT_TRUE(inEvent ? manager.dispatch(event, reply)
                                : manager.dispatchPacked(kTestClass, kTestID, packed, direct));
        };
        // ["a\uD800", 5, ["x"]]: the text keeps its lone surrogate as units and reads as U+FFFD as a value.
        const std::u16string packed{u'l', 0, 3, u's', 0, 2, u'a', 0xD800, u'i', 0, 5, u'l', 0, 1, u's', 0, 1, u'x'};
        // Each element is a tag and a number in two units, low unit last: l 0 3 opens a list of
        // three, s 0 2 a text of two units, and i 0 5 is the integer 5. A list's items and a
        // text's units follow directly.
        dispatchPacked(packed);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(units, (std::vector<std::optional<std::u16string>>{std::u16string{u'a', 0xD800}, std::nullopt,
                                                                      std::nullopt, std::nullopt}));
        // The lone surrogate turns into the three UTF-8 bytes of U+FFFD. The number and the nested
        // list give null, and the absent fourth item gives the empty text.
        EXPECT_EQ(texts, (std::vector<std::optional<std::string>>{"a\xEF\xBF\xBD", std::nullopt, std::nullopt, ""}));
        EXPECT_EQ(second, num(5));
        EXPECT_EQ(Value(seen.items), Value(List{"a\xEF\xBF\xBD", num(5), List{"x"}}));

        // Three kinds of damage: a list of two that holds one item, a text of nine units with one
        // left, and a spare unit after a complete list. The readable 5 in the first and last is
        // dropped too.
        for (const std::u16string& damaged : {std::u16string{u'l', 0, 2, u'i', 0, 5}, std::u16string{u'l', 0, 1, u's', 0, 9, u'a'},
                                              std::u16string{u'l', 0, 1, u'i', 0, 5, u'z'}}) {
            seen = {};
            dispatchPacked(damaged);
            EXPECT_TRUE(seen.served);
            // Damage shows up as a count of zero, so a command that needs items has to demand them
            // through its ItemCount.
            EXPECT_EQ(count, 0u);
            EXPECT_TRUE(seen.items.empty());
        }
    }
}

// Without an event: a command's reply stays in the command reply (none after a failure), an
// operation that takes events gets the parameter in one and its reply comes back, and an
// unserved pair says so.
TEST_F(CommandConventions, APackedParameterReachesCommandsWithoutEventsAndOtherOperationsInOne) {
    const std::u16string packed{u'l', 0, 2, u's', 0, 2, u'O', u'K', u'i', 0, 7};
    // The packed text is OK and operation() lowers it, so the comparison with ok passes. The text
    // n used further down takes the throwing path.
    registerCommand(ParameterShape::List, ItemCount::exactly(2), [](const CommandRequest& request, CommandReply& r) {
        if (request.operation(0) != "ok") throw std::runtime_error("not ok");
        r.set(List{request.operation(0), *request.item(1)});
    });
    CommandReply reply;
    ASSERT_TRUE(manager.dispatchPacked(kTestClass, kTestID, packed, reply));
    ASSERT_NE(reply.value(), nullptr);
    EXPECT_EQ(*reply.value(), Value(List{"ok", num(7)}));
    // Not two items: the count check replies nothing; the command failing leaves nothing either.
    EXPECT_TRUE(manager.dispatchPacked(kTestClass, kTestID, std::u16string{u'l', 0, 1, u'i', 0, 7}, reply));
    // The same reply object still held the list from the successful call, so this also shows that
    // old contents are cleared.
    EXPECT_TRUE(!reply.value() && !reply.descriptor());
    EXPECT_TRUE(manager.dispatchPacked(kTestClass, kTestID, std::u16string{u'l', 0, 2, u's', 0, 1, u'n', u'i', 0, 7}, reply));
    EXPECT_TRUE(!reply.value() && !reply.descriptor());
    // Just one line for two unanswered calls: the throw is logged, the count mismatch is not.
    EXPECT_EQ(logLines, std::vector<std::string>{"Command handleAppleEvent_test failed: not ok"});

    std::optional<D> received;
    // registerHandler takes an operation that works on events, so the packed units have to be
    // turned into a direct parameter first.
    manager.registerHandler(kTestClass, fourCC("Evnt"), [&](const AppleEvent& event, AppleEvent& r) {
        received = event.directParameter() ? std::optional<D>(*event.directParameter()) : std::nullopt;
        r.setDirectParameter(D::text("from an event"));
    });
    ASSERT_TRUE(manager.dispatchPacked(kTestClass, fourCC("Evnt"), packed, reply));
    EXPECT_EQ(received, list({D::text("OK"), D::int32(7)}));
    // A handler's reply arrives as a descriptor, whereas the command's reply above was read as a
    // value.
    ASSERT_NE(reply.descriptor(), nullptr);
    EXPECT_EQ(*reply.descriptor(), D::text("from an event"));
    // No units at all means no direct parameter, not an empty list. The handler assigns received
    // on every call, so nullopt here replaces the earlier list.
    ASSERT_TRUE(manager.dispatchPacked(kTestClass, fourCC("Evnt"), {}, reply));
    EXPECT_EQ(received, std::nullopt);

    // Nothing is registered under this ID, and false is how the caller learns that.
    EXPECT_FALSE(manager.dispatchPacked(kTestClass, fourCC("None"), packed, reply));
}

TEST_F(CommandConventions, OperationNamesAreLowerCasedAndAbsentOptionalItemsAreEmptyText) {
    std::vector<std::string> operations;
    std::vector<const std::string*> optional;
    registerCommand(ParameterShape::List, ItemCount::atLeast(1), [&](const CommandRequest& request, CommandReply&) {
        // Item 1 is a number and item 9 is past the end; operation() gives empty text for both, so
        // it can't tell them apart.
        operations = {request.operation(0), request.operation(1), request.operation(9)};
        // These pointers are read after dispatch has returned, so the default text behind the
        // first one has to outlive the request.
        optional = {request.textOrEmpty(2), request.textOrEmpty(1), request.text(2)};
    });
    dispatch(list({D::text("LastPathComponent"), D::int32(3)}));
    EXPECT_EQ(operations, (std::vector<std::string>{"lastpathcomponent", "", ""}));
    ASSERT_NE(optional[0], nullptr);
    EXPECT_EQ(*optional[0], "");      // absent: the default
    EXPECT_EQ(optional[1], nullptr);  // present but not text
    EXPECT_EQ(optional[2], nullptr);  // absent, no default asked for

    // Packed names are lower-cased from their units, beyond ASCII too.
    CommandReply reply;
    manager.dispatchPacked(kTestClass, kTestID,
                           std::u16string{u'l', 0, 2, u's', 0, 3, u'A', u'b', u'C', u's', 0, 2, 0xC9, u'T'}, reply);
    // Unit 0xC9 is an accented capital E; its lower case is U+00E9, the UTF-8 bytes C3 A9. The
    // last entry is the absent item 9.
    EXPECT_EQ(operations, (std::vector<std::string>{"abc", "\xC3\xA9t", ""}));
}

TEST_F(CommandConventions, RepliesAreConvertedAndAReplyWithoutFormIsLoggedNotSent) {
    Dictionary mixedKeys;
    mixedKeys.set("text", num(1));
    // A text key and a code key in one record leave it without a descriptor form, and the list
    // around it in the no form row then has none either.
    mixedKeys.set(Value::code(fourCC("pnam")), num(2));
    struct Row {
        const char* what;
        std::function<void(CommandReply&)> reply;
        std::optional<D> expected;
    };
    // The two kinds of truth value differ in width when sent: false becomes a 16-bit 0 from
    // boolean() and a 32-bit 0 from truth().
    const Row rows[] = {
        {"host boolean", [](CommandReply& r) { r.set(Value::boolean(false)); }, D::int16(0)},
        {"truth", [](CommandReply& r) { r.set(Value::truth(false)); }, D::int32(0)},
        {"missing value", [](CommandReply& r) { r.setMissingValue(); }, D::typeCode(codes::missingValue)},
        {"a descriptor as itself", [](CommandReply& r) { r.setDescriptor(D::boolean(true)); }, D::boolean(true)},
        {"last one set wins", [](CommandReply& r) { r.set("first"), r.set("second"); }, D::text("second")},
        {"no form", [&](CommandReply& r) { r.set(List{Value(mixedKeys)}); }, std::nullopt},
        {"nothing set", [](CommandReply&) {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        registerCommand(ParameterShape::None, ItemCount::any(),
                        [&](const CommandRequest&, CommandReply& r) { row.reply(r); });
        // send gives nullopt both for a reply without form and for no reply; the log check after
        // the loop tells them apart.
        EXPECT_EQ(manager.send(kTestClass, kTestID, std::nullopt), row.expected);
    }
    // One line for all rows: the unsendable reply is logged, while setting nothing is a normal
    // outcome and stays silent.
    EXPECT_EQ(logLines, std::vector<std::string>{
                            "Command handleAppleEvent_test: the reply has no descriptor form; nothing replied"});
}

TEST_F(CommandConventions, AFailureInsideTheServingOperationIsLoggedOnceAndRepliesNothing) {
    struct Row {
        std::function<void()> fail;
        const char* logged;
    };
    // The thrown 42 is not a std::exception and carries no message, so its log line ends after the
    // word failed.
    const Row rows[] = {
        {[] { throw std::runtime_error("boom"); }, "Command handleAppleEvent_test failed: boom"},
        {[] { throw 42; }, "Command handleAppleEvent_test failed"},
    };
    for (const Row& row : rows) {
        // Each row must see its own line alone, which also catches a failure logged twice.
        logLines.clear();
        registerCommand(ParameterShape::List, ItemCount::any(), [&](const CommandRequest&, CommandReply& r) {
            // Set before the failure to show that a reply already given is discarded when the
            // operation throws.
            r.set("partial result");
            row.fail();
        });
        AppleEvent reply;
        // The exception has to stop inside dispatch and not reach the sender.
        EXPECT_NO_THROW(reply = dispatch(texts(1)));
        EXPECT_TRUE(reply.parameters.empty());
        EXPECT_EQ(logLines, std::vector<std::string>{row.logged});
    }

    // The manager goes on serving.
    registerCommand(ParameterShape::None, ItemCount::any(),
                    [](const CommandRequest&, CommandReply& r) { r.set("ok"); });
    EXPECT_EQ(manager.send(kTestClass, kTestID, std::nullopt), D::text("ok"));
}

TEST_F(CommandConventions, ClassesAreCaseSensitiveAndUnlistedPairsAreNotServed) {
    registerCommand(
        ParameterShape::None, ItemCount::any(), [](const CommandRequest&, CommandReply& r) { r.set("KtRn"); },
        fourCC("KtRn"));
    // KTRN differs from the registered KtRn in the case of two letters, and that is enough to
    // leave it unserved.
    AppleEvent reply = dispatch(std::nullopt, fourCC("KTRN"));
    EXPECT_FALSE(dispatched);
    EXPECT_TRUE(reply.parameters.empty());
    EXPECT_FALSE(manager.isRegistered(fourCC("KTRN"), kTestID));

    registerCommand(
        ParameterShape::None, ItemCount::any(), [](const CommandRequest&, CommandReply& r) { r.set("KTRN"); },
        fourCC("KTRN"));
    // Both classes now share one ID. Each replies with its own name, so the second registration
    // neither replaced the first nor took over its events.
    EXPECT_EQ(manager.send(fourCC("KtRn"), kTestID, std::nullopt), D::text("KtRn"));
    EXPECT_EQ(manager.send(fourCC("KTRN"), kTestID, std::nullopt), D::text("KTRN"));
}

TEST_F(CommandConventions, ACommandCanBeServedNestedInsideAnother) {
    const CommandSpec inner{kTestClass, fourCC("Innr"), "handleAppleEvent_inner", ParameterShape::Value,
                            ItemCount::any()};
    // makeCommandHandler turns a spec and an operation into a handler, so a command can also be
    // registered through registerHandler.
    manager.registerHandler(kTestClass, fourCC("Innr"),
                            makeCommandHandler(inner, [](const CommandRequest& request, CommandReply& r) {
                                r.set(List{*request.value(), "inner"});
                            }));
    registerCommand(ParameterShape::List, ItemCount::atLeast(1),
                    [this](const CommandRequest& request, CommandReply& r) {
                        // The inner command runs to its end while the outer one is still being
                        // served, and its result comes back here as a descriptor.
                        auto nested = manager.send(kTestClass, fourCC("Innr"), D::text(*request.text(0)));
                        // A failed ASSERT leaves just this lambda; the outer command then replies
                        // nothing and the final comparison fails as well.
                        ASSERT_TRUE(nested);
                        r.setDescriptor(*nested);
                    });
    EXPECT_EQ(manager.send(kTestClass, kTestID, D::text("outer")), list({D::text("outer"), D::text("inner")}));
}
