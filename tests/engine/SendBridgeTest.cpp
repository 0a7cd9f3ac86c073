// Kestrune.send: what the host receives for each JS kind, what each descriptor kind arrives as,
// and the script's own programming errors.
#include "ScriptTestSupport.h"

#include <map>

#include "Library/events/Command.h"
#include "Library/value/Conversion.h"

namespace kestrune::testing {
namespace {

constexpr FourCharCode testClass = fourCC("Test");

// Adds three commands for scripts to send to: 'Recv' records what arrives, 'Give' answers with a
// descriptor the test has chosen, and 'None' succeeds without a reply. A test can so look at each
// direction across the bridge by itself.
class SendBridge : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        events.registerHandler(testClass, fourCC("Recv"), [this](const AppleEvent& event, AppleEvent&) {
            ++received;
            const Descriptor* direct = event.directParameter();
            // Copied out of the event, since the checks run after the send has finished. An event
            // without a parameter clears the old value instead of leaving it.
            receivedParameter = direct ? std::optional<Descriptor>(*direct) : std::nullopt;
        });
        events.registerHandler(testClass, fourCC("Give"), [this](const AppleEvent&, AppleEvent& reply) {
            // Reads given at the time of the send, so a test can change it between runs without
            // registering the command again.
            reply.setDirectParameter(given);
        });
        events.registerHandler(testClass, fourCC("None"), [](const AppleEvent&, AppleEvent&) {});
    }

    // Runs `body` as the only handler of a fresh script and gives its result.
    std::optional<Descriptor> run(const std::string& body) {
        auto script = load("function doTest() { " + body + " }");
        if (!script) return std::nullopt;
        ScriptCallResult r = call(*script, "dotest");
        // Reports the script's error as a test failure with its source text. The result is then
        // empty, so the caller's own comparison usually fails too.
        if (r.error) ADD_FAILURE() << body << ": " << r.error->message;
        return r.result;
    }

    int received = 0;
    std::optional<Descriptor> receivedParameter;
    Descriptor given;
};

// Every row sends one expression to 'Recv' and compares the descriptor recorded there, so kind and
// value are checked together.
TEST_F(SendBridge, HostReceivesTheDescriptorOfEachJSKind) {
    // Stands for null, for undefined items and for holes in arrays. An undefined property of an
    // object is different: it is left out together with its label.
    const Descriptor msng = Descriptor::typeCode(codes::missingValue);
    // Whole numbers become 32-bit integers as long as they fit, and 2147483648, one more than the
    // maximum, becomes a float64. Negative zero counts as the integer 0. The typed constructors
    // override this choice, so Kestrune.float64(2) stays a float. In the code 'abéd' each
    // character gives one byte, é being E9, hence 0x6162E964.
    const std::pair<const char*, Descriptor> cases[] = {
        {"'héllo'", Descriptor::text("héllo")},
        {"'a\\u0000b'", Descriptor::text(std::string("a\0b", 3))},
        {"'\\ud800x\\ud83d\\ude00'", Descriptor::text("\xEF\xBF\xBDx\xF0\x9F\x98\x80")},  // lone surrogate
        {"true", Descriptor::boolean(true)},
        {"42", Descriptor::int32(42)},
        {"-2147483648", Descriptor::int32(-2147483647 - 1)},
        {"2147483648", Descriptor::float64(2147483648.0)},
        {"1.5", Descriptor::float64(1.5)},
        {"-0", Descriptor::int32(0)},
        {"null", msng},
        {"[1, 'a', [true]]",
         Descriptor::list({Descriptor::int32(1), Descriptor::text("a"), Descriptor::list({Descriptor::boolean(true)})})},
        {"[undefined, , 1]", Descriptor::list({msng, msng, Descriptor::int32(1)})},
        {"{b: 1, a: 'x', 2: null}",
         Descriptor::userRecord({{"2", msng}, {"b", Descriptor::int32(1)}, {"a", Descriptor::text("x")}})},
        {"{skipped: undefined, kept: 2}", Descriptor::userRecord({{"kept", Descriptor::int32(2)}})},
        {"{}", Descriptor::record()},
        {"2n ** 40n", Descriptor::int64(std::int64_t(1) << 40)},
        {"Kestrune.int16(-5)", Descriptor::int16(-5)},
        {"Kestrune.int32(5)", Descriptor::int32(5)},
        {"Kestrune.uint32(4294967295)", Descriptor::uint32(4294967295u)},
        {"Kestrune.int64(2n ** 62n)", Descriptor::int64(std::int64_t(1) << 62)},
        {"Kestrune.int64(-7)", Descriptor::int64(-7)},
        {"Kestrune.float32(1.5)", Descriptor::float32(1.5f)},
        {"Kestrune.float64(2)", Descriptor::float64(2.0)},
        {"Kestrune.code('abcd')", Descriptor::typeCode(fourCC("abcd"))},
        {"Kestrune.code('ab\\u00e9d', 'enum')", Descriptor::typeCode(0x6162E964, types::enumerated)},
        {"Kestrune.keywordRecord({pnam: 'n', 'ab c': 1, skip: undefined})",
         Descriptor::record({{fourCC("pnam"), Descriptor::text("n")}, {fourCC("ab c"), Descriptor::int32(1)}})},
        {"Kestrune.null()", Descriptor::null()},
        {"{n: Kestrune.int16(1)}", Descriptor::userRecord({{"n", Descriptor::int16(1)}})},
    };
    for (const auto& [expression, expected] : cases) {
        // Cleared first, so that a send that never arrives cannot pass with the value of the row
        // before.
        receivedParameter.reset();
        run(std::string("Kestrune.send('Test', 'Recv', ") + expression + ");");
        EXPECT_EQ(receivedParameter, expected) << expression;
    }
}

// The command still runs when its parameter cannot be converted; it just sees none. One bad item
// deep inside an object is enough to lose the whole parameter.
TEST_F(SendBridge, UnconvertibleParametersAreSentWithoutAParameterAndLogged) {
    for (const char* expression : {"function () {}", "Symbol('s')", "(() => { const a = []; a.push(a); return a; })()",
                                   "2n ** 63n", "{a: [1, () => 2]}"}) {
        logLines.clear();
        received = 0;
        // Starts out filled, so finding it empty afterwards proves that the handler ran and saw no
        // parameter.
        receivedParameter = Descriptor::int32(0);
        run(std::string("Kestrune.send('Test', 'Recv', ") + expression + ");");
        EXPECT_EQ(received, 1) << expression;
        EXPECT_FALSE(receivedParameter) << expression;
        EXPECT_TRUE(logged("'Test'/'Recv'")) << expression;
    }
}

// Checks both directions at once: the script tests the value it got from 'Give' and sends the same
// value on to 'Recv', where it must equal the original descriptor.
TEST_F(SendBridge, EachDescriptorKindArrivesAsItsJSValueAndGoesBackUnchanged) {
    const Descriptor userRecord =
        Descriptor::userRecord({{"a", Descriptor::int32(1)}, {"b", Descriptor::list({Descriptor::boolean(true)})}});
    // Text, booleans, int32 and float64 arrive as plain JavaScript values. Kinds that JavaScript
    // cannot tell apart by itself arrive as objects with type and value, which is how they find
    // their way back; such an int16 of 5 still gives 6 when 1 is added. The null descriptor is one
    // of these objects, so it stays distinct from the missing value, which is plain null.
    const std::pair<Descriptor, const char*> cases[] = {
        {Descriptor::text("é"), "v === 'é'"},
        {Descriptor::boolean(true), "v === true"},
        {Descriptor::int32(7), "v === 7"},
        {Descriptor::float64(1.5), "v === 1.5"},
        {Descriptor::int16(5), "v.type === 'shor' && v + 1 === 6 && String(v) === '5'"},
        {Descriptor::uint32(4000000000u), "v.type === 'magn' && v.value === 4000000000"},
        {Descriptor::int64(std::int64_t(1) << 40), "v.type === 'comp' && v.value === 2n ** 40n"},
        {Descriptor::float32(0.5f), "v.type === 'sing' && v.value === 0.5"},
        {Descriptor::typeCode(codes::missingValue), "v === null"},
        {Descriptor::typeCode(fourCC("abcd")), "v.type === 'type' && v.value === 'abcd' && String(v) === \"'abcd'\""},
        {Descriptor::typeCode(fourCC("abcd"), types::enumerated), "v.type === 'enum' && v.value === 'abcd'"},
        {Descriptor::null(), "v.type === 'null' && v.value === null"},
        {Descriptor::list({Descriptor::int32(1), Descriptor::text("a")}), "Array.isArray(v) && v[1] === 'a'"},
        {userRecord, "v.a === 1 && v.b[0] === true && Object.keys(v).join() === 'a,b'"},
        {Descriptor::record(), "Object.keys(v).length === 0"},
        {Descriptor::userRecord({{"__proto__", Descriptor::userRecord({{"polluted", Descriptor::int32(1)}})}}),
         "Object.keys(v).join() === '__proto__' && v.polluted === undefined && ({}).polluted === undefined"},
        {Descriptor::record({{fourCC("pnam"), Descriptor::text("x")}}), "v.type === 'reco' && v.value.pnam === 'x'"},
        {Descriptor::other(fourCC("furl"), "file:///x"), "v.type === 'furl' && v.value === 'file:///x'"},
        {Descriptor::other(fourCC("abcd"), std::nullopt), "v.type === 'abcd' && v.value === undefined"},
    };
    for (const auto& [descriptor, check] : cases) {
        given = descriptor;
        receivedParameter.reset();
        // The value is sent back before the check is evaluated, so the check cannot influence what
        // 'Recv' gets.
        const std::optional<Descriptor> checked =
            run(std::string("const v = Kestrune.send('Test', 'Give'); Kestrune.send('Test', 'Recv', v); return ") +
                check + ";");
        EXPECT_EQ(checked, Descriptor::boolean(true)) << check;
        EXPECT_EQ(receivedParameter, descriptor) << check;
    }
}

// These kinds lose their exact type on the way through the script: a C string comes back as
// ordinary text, and the other form of false as an ordinary boolean.
TEST_F(SendBridge, OtherTextTypesAndBooleanTypesArriveAsPlainValues) {
    // The invalid byte becomes one replacement character, and the zero byte after it must not end
    // the text. The length 4 is given for the sake of that zero.
    given = Descriptor::text(std::string("a\xFF\0b", 4));  // malformed UTF-8 from the host
    EXPECT_EQ(run("const v = Kestrune.send('Test', 'Give'); return v === 'a\\ufffd\\u0000b';"), Descriptor::boolean(true));
    given = Descriptor::text("abc", types::cString);
    EXPECT_EQ(run("return Kestrune.send('Test', 'Give');"), Descriptor::text("abc"));
    given = Descriptor::trueOrFalse(false);
    EXPECT_EQ(run("return Kestrune.send('Test', 'Give');"), Descriptor::boolean(false));
}

// The script sees undefined in both cases. Only the log tells a command that gave no reply from a
// pair that nobody serves.
TEST_F(SendBridge, CommandsWithoutReplyAndUnservedPairsGiveUndefined) {
    EXPECT_EQ(run("return Kestrune.send('Test', 'None', 1) === undefined;"), Descriptor::boolean(true));
    EXPECT_EQ(run("return Kestrune.send('Test', 'Nope') === undefined;"), Descriptor::boolean(true));
    EXPECT_TRUE(logged("no command 'Test'/'Nope'"));
}

// Mistakes in the script's own code are thrown where they happen, unlike a parameter that cannot
// be converted, which is only logged.
TEST_F(SendBridge, ProgrammingErrorsThrowInTheScript) {
    // A value of the wrong kind or shape is a TypeError, and a number that does not fit is a
    // RangeError: '5' is no number, while 40000 is one but exceeds 32767. Codes need exactly four
    // characters of one byte each, which rules out 'Tex', 'Recv!' and the euro sign.
    const std::pair<const char*, const char*> cases[] = {
        {"Kestrune.send('Tex', 'Recv')", "TypeError"},
        {"Kestrune.send('Test', 'Recv!')", "TypeError"},
        {"Kestrune.send(1234, 'Recv')", "TypeError"},
        {"Kestrune.send('Test')", "TypeError"},
        {"Kestrune.send('T\\u20acst', 'Recv')", "TypeError"},
        {"Kestrune.int16(40000)", "RangeError"},
        {"Kestrune.int16(1.5)", "RangeError"},
        {"Kestrune.int16('5')", "TypeError"},
        {"Kestrune.uint32(-1)", "RangeError"},
        {"Kestrune.int64(2n ** 63n)", "RangeError"},
        {"Kestrune.int64(2 ** 63)", "RangeError"},
        {"Kestrune.uint32(NaN)", "RangeError"},
        {"Kestrune.int32(Infinity)", "RangeError"},
        {"Kestrune.code('abc')", "TypeError"},
        {"Kestrune.code('abcd', 'long')", "TypeError"},
        {"Kestrune.keywordRecord({title: 1})", "TypeError"},
        {"Kestrune.keywordRecord({pnam: () => 1})", "TypeError"},
        {"Kestrune.keywordRecord([])", "TypeError"},
    };
    for (const auto& [expression, errorName] : cases) {
        received = 0;
        EXPECT_EQ(run(std::string("try { ") + expression + "; return 'no error'; } catch (e) { return e.name; }"),
                  Descriptor::text(errorName))
            << expression;
        // The bad sends must throw before anything is dispatched.
        EXPECT_EQ(received, 0) << expression;
    }
}

TEST_F(SendBridge, EveryClassStringReachesItsOwnCommand) {
    std::vector<int> hits(20);
    // Adding i to the code raises its last byte, which is the character the script computes with
    // 48 + i % 20. For i = 10 both sides give a colon, so the names stay in step beyond the
    // digits.
    for (int i = 0; i < 20; ++i)
        events.registerHandler(fourCC("Cnt0") + FourCharCode(i), fourCC("Hit_"),
                               [&hits, i](const AppleEvent&, AppleEvent&) { ++hits[i]; });
    // Computed strings come and go (more of them than any cache holds); literals repeat.
    run("for (let i = 0; i < 2000; ++i) {\n"
        "  Kestrune.send('Cnt' + String.fromCharCode(48 + i % 20), 'Hit_');\n"
        "  Kestrune.send('Cnt0', 'Hit_');\n"
        "}");
    // The computed names go round 20 classes in 2000 steps, 100 times each. The literal 'Cnt0'
    // adds 2000 more to the first class.
    EXPECT_EQ(hits[0], 2100);
    for (int i = 1; i < 20; ++i) EXPECT_EQ(hits[i], 100) << i;
}

// The script is entered a second time while its first call waits for the reply. 21 goes out,
// doInner doubles it to 42, and doOuter adds 1 after the send returns.
TEST_F(SendBridge, ACommandMayCallBackIntoTheScript) {
    auto script = load("var depth = 0;\n"
                       "function doInner(n) { return n * 2; }\n"
                       "function doOuter() { return Kestrune.send('Test', 'Back', 21) + 1; }");
    ASSERT_TRUE(script);
    events.registerHandler(testClass, fourCC("Back"), [&](const AppleEvent& event, AppleEvent& reply) {
        // The parameter is handed on as it is, not wrapped in a list, and still arrives as
        // doInner's single argument.
        ScriptCallResult inner = script->execute(makeSubroutineCall("doinner", *event.directParameter()));
        if (inner.result) reply.setDirectParameter(*inner.result);
    });
    EXPECT_EQ(call(*script, "doouter").result, Descriptor::int32(43));
}

// Replies and parameters mostly cross in a buffer shared with the script, with the reply labels
// numbered once per script; these are the cases where that road could go wrong.
TEST_F(SendBridge, ValuesSurviveTheSharedBufferAtItsEdges) {
    // The replies are handed out in order, one for each send, so the position in this list tells
    // which send gets which reply. at() throws if the script sends more often than planned.
    std::vector<Descriptor> sequence;
    std::size_t next = 0;
    events.registerHandler(testClass, fourCC("Seq_"), [&](const AppleEvent&, AppleEvent& reply) {
        reply.setDirectParameter(sequence.at(next++));
    });
    // Field number i has the label "k" and i, with i as its value, so a label given the wrong
    // number would show up as a wrong value.
    const auto manyLabels = [](int count) {
        std::vector<std::pair<std::string, Descriptor>> fields;
        for (int i = 0; i < count; ++i) fields.emplace_back("k" + std::to_string(i), Descriptor::int32(i));
        return Descriptor::userRecord(std::move(fields));
    };
    Descriptor::Items longList(70000, Descriptor::int32(3));
    sequence = {
        // A label first met in a reply that goes the long way must still reach the script later.
        Descriptor::userRecord({{"late", Descriptor::int16(1)}, {"x", Descriptor::int32(1)}}),
        Descriptor::userRecord({{"late", Descriptor::int32(2)}, {"x", Descriptor::int32(3)}}),
        manyLabels(5000),  // more labels than the script's side keeps by number
        Descriptor::userRecord({{"k4999", Descriptor::int32(1)}, {"fresh", Descriptor::int32(2)}}),
        Descriptor::list(longList),  // larger than the buffer
        // A setter that sends while the reply is unpacked must not disturb it.
        Descriptor::userRecord({{"hit", Descriptor::int32(1)}, {"after", Descriptor::list({Descriptor::text("kept")})}}),
        Descriptor::list(Descriptor::Items(30, Descriptor::int32(-1))),
    };
    // The sends a to e take the first five replies. The sixth, for f, holds the label hit, whose
    // setter on Object.prototype runs while the object is being filled and takes the seventh
    // reply. f.seen proves that the setter ran, and f.after that the rest of the outer reply came
    // through unharmed. The setter is deleted again before the results are examined.
    EXPECT_EQ(run("const a = Kestrune.send('Test', 'Seq_'), b = Kestrune.send('Test', 'Seq_');\n"
                  "const c = Kestrune.send('Test', 'Seq_'), d = Kestrune.send('Test', 'Seq_');\n"
                  "const e = Kestrune.send('Test', 'Seq_');\n"
                  "Object.defineProperty(Object.prototype, 'hit', {configurable: true,\n"
                  "  set(v) { Kestrune.send('Test', 'Seq_'); Object.defineProperty(this, 'seen', {value: v}); }});\n"
                  "const f = Kestrune.send('Test', 'Seq_');\n"
                  "delete Object.prototype.hit;\n"
                  "return a.late.type === 'shor' && Object.keys(b).join() === 'late,x' && b.late === 2 &&\n"
                  "  Object.keys(c).length === 5000 && c.k4999 === 4999 && Object.keys(d).join() === 'k4999,fresh' &&\n"
                  "  d.fresh === 2 && e.length === 70000 && e[69999] === 3 && f.seen === 1 && f.after[0] === 'kept';"),
              Descriptor::boolean(true));

    const std::string longText(70000, 'x');
    // The opposite direction with the same size: a single text too long for the buffer, inside a
    // list.
    run("Kestrune.send('Test', 'Recv', ['x'.repeat(70000)]);");
    EXPECT_EQ(receivedParameter, Descriptor::list({Descriptor::text(longText)}));
    // A getter that sends while the parameter is packed takes the buffer from under it.
    run("Kestrune.send('Test', 'Recv', {get a() { Kestrune.send('Test', 'None', [1, 2, 3, 4, 5, 6]); return 'x'; }, b: 'y'});");
    // The getter's own send goes to 'None', which records nothing, so what is compared here is the
    // outer parameter. It must hold both fields, though the buffer was used again between them.
    EXPECT_EQ(receivedParameter, Descriptor::userRecord({{"a", Descriptor::text("x")}, {"b", Descriptor::text("y")}}));
}

// A reply the same as the last is not sent again: the script's side makes it afresh from the one
// it kept. Each reply must still be an object of its own, and a send from a setter while a reply
// is made must leave that reply whole.
TEST_F(SendBridge, RepeatedRepliesAreEachTheirOwnValue) {
    std::vector<Descriptor> sequence;
    std::size_t next = 0;
    events.registerHandler(testClass, fourCC("Seq_"), [&](const AppleEvent&, AppleEvent& reply) {
        reply.setDirectParameter(sequence.at(next++));
    });
    const Descriptor x = Descriptor::userRecord({{"name", Descriptor::text("x")}, {"n", Descriptor::int32(1)}});
    // Has the same labels and the same n as x and differs in one letter of text. A comparison by
    // shape or size alone would take the two for the same reply.
    const Descriptor y = Descriptor::userRecord({{"name", Descriptor::text("y")}, {"n", Descriptor::int32(1)}});
    const Descriptor longText = Descriptor::list({Descriptor::text(std::string(5000, 'z'))});
    // The order makes runs of equal replies with changes between them. The eighth entry goes to
    // the send from inside the setter, and the ninth repeats it, so the last reply known to the
    // host is then one that arrived in the middle of another.
    sequence = {x, x, x, y, x, x, x, y, y, x, longText, longText};
    // b is changed after c was received, so c.n and the missing extra show that they are separate
    // objects, and f.n shows that the kept reply was not changed along with b. While g is filled,
    // the setter fetches y as inner; g must still be x, and h, which equals inner's reply, must be
    // a complete y.
    EXPECT_EQ(run("const send = () => Kestrune.send('Test', 'Seq_');\n"
                  "const a = send(), b = send(), c = send();\n"
                  "b.n = 9; b.extra = true;\n"
                  "const d = send(), e = send(), f = send();\n"
                  "let inner, once = true;\n"
                  "Object.defineProperty(Object.prototype, 'name', {configurable: true, set(v) {\n"
                  "  if (once) { once = false; inner = send(); }\n"
                  "  Object.defineProperty(this, 'seen', {value: v}); }});\n"
                  "const g = send();\n"
                  "delete Object.prototype.name;\n"
                  "const h = send(), i = send(), j = send(), k = send();\n"
                  "return a !== b && b !== c && c.n === 1 && !('extra' in c) && Object.keys(c).join() === 'name,n' &&\n"
                  "  d.name === 'y' && e.name === 'x' && f.n === 1 && g.seen === 'x' && inner.seen === 'y' &&\n"
                  "  h.name === 'y' && i.name === 'x' && j[0].length === 5000 && k[0] === j[0];"),
              Descriptor::boolean(true));
    // Repeated replies still come from running the command: the handler was called once per send,
    // including the one in the setter.
    EXPECT_EQ(next, sequence.size());
}

// Each script's sends reach its own side of the bridge (reply labels are numbered per script),
// also when scripts come and go in between.
TEST_F(SendBridge, EachScriptSendsThroughItsOwnBridge) {
    // Replies with a record whose only label is the text it was sent, so the script can read back
    // which label its side of the bridge understood.
    events.registerHandler(testClass, fourCC("Lbl_"), [](const AppleEvent& event, AppleEvent& reply) {
        const Descriptor* direct = event.directParameter();
        reply.setDirectParameter(Descriptor::userRecord({{*direct->textData(), Descriptor::int32(1)}}));
    });
    const char* source = "function doTest(label) { return Object.keys(Kestrune.send('Test', 'Lbl_', label)).join(); }";
    auto first = load(source);
    auto second = load(source);
    ASSERT_TRUE(first && second);
    // Gives the label as the named script sees it after the trip through the command and back.
    const auto keys = [this](Script& script, const char* label) {
        return call(script, "dotest", {Descriptor::text(label)}).result;
    };
    // The two scripts meet a and b in opposite order, so the same label gets a different place in
    // each. With one numbering for both, or replies read through the wrong script's table, a and b
    // would be exchanged.
    EXPECT_EQ(keys(*first, "a"), Descriptor::text("a"));
    EXPECT_EQ(keys(*second, "b"), Descriptor::text("b"));
    EXPECT_EQ(keys(*first, "b"), Descriptor::text("b"));
    EXPECT_EQ(keys(*second, "a"), Descriptor::text("a"));
    // Ending one script and starting another must not disturb the one that lives on: third starts
    // with no labels, and second still has to learn c for itself.
    first.reset();
    auto third = load(source);
    ASSERT_TRUE(third);
    EXPECT_EQ(keys(*third, "c"), Descriptor::text("c"));
    EXPECT_EQ(keys(*second, "c"), Descriptor::text("c"));
}

// Commands take a packed parameter straight as host values; each shape must read what it would
// read from the parameter's descriptor.
TEST_F(SendBridge, CommandsReadPackedParametersAsTheirDescriptorsWouldRead) {
    // The same parameter read in two ways: as the request offers it, and converted from its
    // descriptor by the general functions.
    struct Reading {
        std::optional<Value> direct, throughDescriptor;
    };
    std::map<ParameterShape, Reading> readings;
    for (ParameterShape shape : {ParameterShape::Value, ParameterShape::List, ParameterShape::Record}) {
        const CommandSpec row{testClass, fourCC(shape == ParameterShape::Value  ? "Shpv"
                                                 : shape == ParameterShape::List ? "Shpl"
                                                                                 : "Shpr"),
                               "shape", shape, ItemCount::any()};
        // The shape is captured by value, because the loop variable is gone by the time the
        // command runs.
        events.registerCommand(row,
                               [&readings, shape](const CommandRequest& request, CommandReply&) {
                                   Reading& reading = readings[shape];
                                   const Descriptor* direct = request.directParameter();
                                   if (shape == ParameterShape::Value) {
                                       reading.direct = request.value() ? std::optional<Value>(*request.value()) : std::nullopt;
                                       reading.throughDescriptor = direct ? valueFromDescriptor(*direct) : std::nullopt;
                                   } else if (shape == ParameterShape::List) {
                                       reading.direct = Value(request.items());
                                       // A missing or unreadable parameter counts as an empty list
                                       // here, since items() gives a list in every case and has no
                                       // way to say that there was none.
                                       reading.throughDescriptor = Value(readAsList(direct).value_or(List{}));
                                   } else {
                                       reading.direct = request.record() ? std::optional<Value>(*request.record()) : std::nullopt;
                                       auto record = readAsRecord(direct);
                                       // Both sides may be empty for a record. A parameter that is
                                       // no record then has to be none in either reading.
                                       reading.throughDescriptor = record ? std::optional<Value>(*record) : std::nullopt;
                                   }
                               });
    }
    for (const char* expression : {"'h\u00e9llo'", "true", "false", "-7", "2147483648", "1.5", "null", "[]",
                                   "[1, 'a', [true, null], {k: 2.5}]", "[undefined, , 1]", "{b: 1, a: 'x', 2: null}",
                                   "{}", "{l: ['x', {m: false}]}"}) {
        // Every expression goes to the three commands in turn, so a value is also read in shapes
        // it does not naturally have, such as a number as a list.
        for (const char* id : {"Shpv", "Shpl", "Shpr"})
            run(std::string("Kestrune.send('Test', '") + id + "', " + expression + ");");
        for (const auto& [shape, reading] : readings) {
            // Only the Value shape must yield something for all of these expressions. For the
            // others it is enough that the two readings agree.
            EXPECT_TRUE(reading.throughDescriptor || shape != ParameterShape::Value) << expression;
            EXPECT_EQ(reading.direct, reading.throughDescriptor) << expression << " shape " << int(shape);
        }
        // Emptied so that the next expression is judged by its own readings alone.
        readings.clear();
    }
}

// A command's reply is packed from its host value without a descriptor; the script must receive
// what the value's descriptor would give it.
TEST_F(SendBridge, CommandRepliesArriveAsTheirDescriptorsWould) {
    // Captured by reference, so one registered command can serve all the rows below.
    Value replied;
    const CommandSpec row{testClass, fourCC("Rply"), "reply", ParameterShape::None, ItemCount::any()};
    events.registerCommand(row,
                           [&replied](const CommandRequest&, CommandReply& reply) {
                               reply.set(replied);
                           });
    const auto record = [](std::vector<std::pair<Value, Value>> entries) {
        Dictionary dict;
        for (auto& [key, value] : entries) dict.set(std::move(key), std::move(value));
        return Value(std::move(dict));
    };
    // The numbers cover different kinds, because a reply packed without a descriptor must not lose
    // whether 3 was a 16-bit integer. The records have text labels or a code as their label, which
    // lead to different kinds of record descriptor, and "__proto__" is here again as an ordinary
    // label.
    const Value cases[] = {
        Value("h\u00e9llo"),
        Value(Number::int32(-7)),
        Value(Number::float64(0.25)),
        Value(Number::decimal(std::get<Decimal>(Decimal::parse("0.1")))),
        Value::boolean(true),
        Value(Number::int16(3)),
        Value(Number::int64(std::int64_t(1) << 40)),
        Value(Number::uint32(4000000000u)),
        Value(Number::float32(1.5f)),
        Value(Number::float64(-0.0)),
        Value::missingValue(),
        Value::code(fourCC("abcd")),
        Value(Null{}),
        Value(List{}),
        Value(List{Value("a"), Value(Number::int32(1)), Value(List{Value::missingValue()})}),
        Value(List{Value("a"), Value::boolean(false)}),
        record({}),
        record({{Value("b"), Value(Number::int32(1))}, {Value("a"), Value(List{Value("x")})}}),
        record({{Value("__proto__"), record({{Value("polluted"), Value(Number::int32(1))}})}}),
        record({{Value::code(fourCC("pnam")), Value("n")}}),
        record({{Value("t"), Value(Number::int16(2))}}),
    };
    for (const Value& value : cases) {
        replied = value;
        // The same value takes the long way through 'Give'. The conversion is used without a
        // check, so each row has to be a value with a descriptor form.
        given = *descriptorFromValue(value);
        const std::optional<Descriptor> both =
            run("const v = Kestrune.send('Test', 'Rply'), w = Kestrune.send('Test', 'Give');\n"
                "return [v, w, Object.keys(v ?? {}).join() === Object.keys(w ?? {}).join()];");
        // Stops here if the list did not come back, since the next lines index into it.
        ASSERT_TRUE(both && both->items());
        EXPECT_EQ((*both->items())[0], (*both->items())[1]);
        EXPECT_EQ((*both->items())[2], Descriptor::boolean(true));
    }
    // A reply with no descriptor form is logged and gives the script nothing.
    replied = record({{Value("a"), Value(Number::int32(1))}, {Value::code(fourCC("pnam")), Value("n")}});
    // The record mixes a text label with a code label, which no single record descriptor can hold.
    // The send itself does not fail; the script just gets undefined.
    EXPECT_EQ(run("return Kestrune.send('Test', 'Rply') === undefined;"), Descriptor::boolean(true));
    EXPECT_TRUE(logged("Command reply: the reply has no descriptor form"));
}

// The packed parameter is the event's own: a command run from inside it, which packs its own
// parameter into the same shared buffer, changes nothing the outer command reads, even when the
// outer one reads it only afterwards; and what a command keeps outlives the call.
TEST_F(SendBridge, ACommandsParameterIsItsOwnThroughReentryAndAfterTheCall) {
    // doInner sends a list of its own while doOuter's send is still being served. The long text
    // and the nested record give the outer parameter content that would visibly suffer from being
    // overwritten.
    auto script = load("function doInner() { Kestrune.send('Test', 'Recv', ['inner', 2]); }\n"
                       "function doOuter() {\n"
                       "  return Kestrune.send('Test', 'Outr', ['outer', 'y'.repeat(200), {k: [1.5, null]}]);\n"
                       "}");
    ASSERT_TRUE(script);
    // Declared outside the command so that they can be examined after the call, and in the case of
    // kept even after the script is gone.
    List kept;
    std::optional<Descriptor> readAfterwards;
    const CommandSpec row{testClass, fourCC("Outr"), "outer", ParameterShape::List, ItemCount::exactly(3)};
    events.registerCommand(row,
                           [&](const CommandRequest& request, CommandReply& reply) {
                               // Has to come before the first look at the outer parameter. Reading
                               // the parameter earlier could leave a finished copy behind and hide
                               // any damage the inner send does.
                               script->execute(makeSubroutineCall("doinner", Descriptor::list()));
                               // Reads the parameter as a descriptor and, in the next line, as
                               // host values, so both forms are taken after the inner send.
                               readAfterwards = *request.directParameter();
                               kept = request.items();
                               reply.set(Value(Number::int32(int(request.count()))));
                           });
    // The 3 is the item count of the outer list, also taken after the inner send; the inner list
    // would have given 2.
    EXPECT_EQ(call(*script, "doouter").result, Descriptor::int32(3));
    EXPECT_EQ(receivedParameter, Descriptor::list({Descriptor::text("inner"), Descriptor::int32(2)}));
    const std::string longText(200, 'y');
    EXPECT_EQ(readAfterwards,
              Descriptor::list({Descriptor::text("outer"), Descriptor::text(longText),
                                Descriptor::userRecord({{"k", Descriptor::list({Descriptor::float64(1.5),
                                                                                Descriptor::typeCode(codes::missingValue)})}})}));
    // The script goes before kept is compared, so the kept values must own their contents and not
    // point into anything that belongs to the script.
    script.reset();
    Dictionary record;
    record.set(Value("k"), Value(List{Value(Number::float64(1.5)), Value::missingValue()}));
    EXPECT_EQ(kept, (List{Value("outer"), Value(longText), Value(std::move(record))}));
}

// The arguments are joined with spaces. Objects appear as JSON, a typed number as its bare value,
// and undefined as the word.
TEST_F(SendBridge, ConsoleWritesToTheLog) {
    run("console.log('a', 1, {b: [true]}, Kestrune.int16(3), undefined); console.error(Symbol('s'));");
    EXPECT_TRUE(logged("a 1 {\"b\":[true]} 3 undefined"));
    // A symbol cannot be turned into text implicitly, so logging one must not throw. Either
    // wording is accepted.
    EXPECT_TRUE(logged("Symbol(s)") || logged("[symbol]"));
}

}  // namespace
}  // namespace kestrune::testing
