// Running handlers: arguments, case-insensitive lookup, missing handlers and thrown exceptions.
#include "ScriptTestSupport.h"
#include <cmath>

namespace kestrune::testing {
namespace {

using HandlerCall = ScriptTest;

// The handler packs its arguments and their count into one string, so a swapped, lost or extra
// argument changes the result: x, 2 and true give "x|2|true|3".
TEST_F(HandlerCall, PassesArgumentsInOrderAndConvertsTheResult) {
    auto script = load("function doJoin(a, b, c) { return [a, b, c, arguments.length].join('|'); }");
    ASSERT_TRUE(script);
    ScriptCallResult r =
        call(*script, "dojoin", {Descriptor::text("x"), Descriptor::int32(2), Descriptor::boolean(true)});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.result, Descriptor::text("x|2|true|3"));
}

// The thousand objects allocated first may start a garbage collection while the arguments are held
// by nothing but the call. Each argument is an object, so one that was freed or mixed up would
// spoil the joined numbers.
TEST_F(HandlerCall, ManyArgumentsArriveInOrder) {
    auto script = load("function doJoin() { gc = Array.from({length: 1000}, () => ({})); "
                       "return Array.from(arguments).map(a => a.v).join(','); }");
    ASSERT_TRUE(script);
    std::vector<Descriptor> args;
    for (int i = 0; i < 12; ++i) args.push_back(Descriptor::userRecord({{"v", Descriptor::int32(i)}}));
    ScriptCallResult r = call(*script, "dojoin", args);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.result, Descriptor::text("0,1,2,3,4,5,6,7,8,9,10,11"));
}

// With no arguments, call passes no argument list at all, and the handler must still run and count
// 0.
TEST_F(HandlerCall, WithoutArgumentsTheHandlerSeesNone) {
    auto script = load("function doCount() { return arguments.length; }");
    ASSERT_TRUE(script);
    EXPECT_EQ(call(*script, "docount").result, Descriptor::int32(0));
}

// A handler that returns undefined leaves both fields empty. That differs from returning null,
// which converts to the missing value and so is a result.
TEST_F(HandlerCall, UndefinedResultGivesNoResult) {
    auto script = load("function doNothing() {}");
    ASSERT_TRUE(script);
    ScriptCallResult r = call(*script, "donothing");
    EXPECT_FALSE(r.result);
    EXPECT_FALSE(r.error);
}

// Function declarations and var functions both become properties of the global object, where the
// lookup can find them. Case folding has to go beyond ASCII: the last name differs from its
// declaration in the letter É as well.
TEST_F(HandlerCall, NamesMatchWithoutRegardToCaseAndVarFunctionsCount) {
    auto script = load("function doInit() { return 'init'; }\n"
                       "var doMenuSelect = function () { return 'menu'; };\n"
                       "function DOÉTÉ() { return 'unicode'; }");
    ASSERT_TRUE(script);
    EXPECT_EQ(call(*script, "doinit").result, Descriptor::text("init"));
    EXPECT_EQ(call(*script, "DOINIT").result, Descriptor::text("init"));
    EXPECT_EQ(call(*script, "domenuselect").result, Descriptor::text("menu"));
    EXPECT_EQ(call(*script, "doété").result, Descriptor::text("unicode"));
}

// The failed call comes first on purpose. If the engine remembered that the name was missing, the
// same call would still fail after doSetup has added the function.
TEST_F(HandlerCall, FindsGlobalsDefinedWhileTheScriptRuns) {
    auto script = load("function doSetup() { globalThis.doLater = function () { return 7; }; }");
    ASSERT_TRUE(script);
    EXPECT_EQ(call(*script, "dolater").error->number, scripterrors::noSuchHandler);
    call(*script, "dosetup");
    EXPECT_EQ(call(*script, "dolater").result, Descriptor::int32(7));
}

// Three ways to have no handler: the name does not exist, it is bound with let and so is no
// property of the global object, or it holds a number instead of a function. The message must
// contain the name as the caller spelled it.
TEST_F(HandlerCall, MissingHandlerIsErrorMinus1708NamingIt) {
    auto script = load("let doHidden = () => 1;  // lexical bindings are not handlers\n"
                       "var doValue = 5;");
    ASSERT_TRUE(script);
    for (const char* name : {"doabsent", "dohidden", "dovalue"}) {
        ScriptCallResult r = call(*script, name);
        ASSERT_TRUE(r.error) << name;
        EXPECT_EQ(r.error->number, -1708);
        EXPECT_NE(r.error->message.find(name), std::string::npos);
        EXPECT_EQ(r.error->appName, "TestApp");
    }
}

// A whole number in the thrown value's number property becomes the error number; otherwise it is
// -2700. The value need not be an Error: a plain object with number -10 gives -10, while an Error
// with 1.5 falls back to -2700.
TEST_F(HandlerCall, ExceptionsGiveNumberAndMessage) {
    struct Case {
        const char* thrown;
        int number;
        const char* message;
    };
    // The later rows throw values whose conversion to text itself throws. The engine has to absorb
    // that second exception and use a fixed wording, or it would escape from the error handling.
    const Case cases[] = {
        {"Object.assign(new Error('bad input'), {number: 42})", 42, "bad input"},
        {"new Error('plain')", -2700, "plain"},
        {"new TypeError('typed')", -2700, "typed"},
        {"Object.assign(new Error('fraction'), {number: 1.5})", -2700, "fraction"},
        {"'just a string'", -2700, "just a string"},
        {"undefined", -2700, "undefined"},
        {"{number: -10, message: 'shaped like an error'}", -10, "shaped like an error"},
        {"{toString() { throw new Error('nested'); }}", -2700, "the script threw an object with no text form"},
        {"Symbol('s')", -2700, "the script threw a symbol with no text form"},
        {"new Proxy({}, {get() { throw 1; }})", -2700, "the script threw an object with no text form"},
    };
    for (const Case& c : cases) {
        auto script = load(std::string("function doFail() { throw ") + c.thrown + "; }");
        ASSERT_TRUE(script) << c.thrown;
        ScriptCallResult r = call(*script, "dofail");
        ASSERT_TRUE(r.error) << c.thrown;
        EXPECT_EQ(r.error->number, c.number) << c.thrown;
        EXPECT_EQ(r.error->message, c.message) << c.thrown;
        EXPECT_EQ(r.error->appName, "TestApp");
        EXPECT_FALSE(r.result);
    }
}

// A result that cannot be converted is no script error: the handler did run, so the caller gets
// neither result nor error and only the log tells.
TEST_F(HandlerCall, UnconvertibleResultsGiveNothingAndAreLogged) {
    // The two big integers lie outside the signed 64-bit range, the second by exactly one. The 200
    // nested arrays pass the 100-level limit, and one bad item inside a list or object makes the
    // whole result fail.
    const char* results[] = {
        "function () {}", "Symbol('x')", "(() => { const o = {}; o.self = o; return o; })()",
        "2n ** 64n", "-(2n ** 63n) - 1n", "[1, function () {}]", "{a: {b: Symbol()}}",
        "(() => { let v = 1; for (let i = 0; i < 200; ++i) v = [v]; return v; })()",
    };
    for (const char* result : results) {
        // Emptied for each row, so that a line about an earlier result cannot satisfy the check
        // below.
        logLines.clear();
        auto script = load(std::string("function doGive() { return ") + result + "; }");
        ASSERT_TRUE(script) << result;
        ScriptCallResult r = call(*script, "dogive");
        EXPECT_FALSE(r.result) << result;
        EXPECT_FALSE(r.error) << result;
        EXPECT_TRUE(logged("dogive")) << result;
    }
}

// The loop puts 1 inside 99 arrays, just under the limit. The shared object is met twice without
// containing itself, so cycle detection may look only at the enclosing objects, not at everything
// seen before.
TEST_F(HandlerCall, DeepButLegalNestingAndSharedObjectsConvert) {
    auto script = load("function doDeep() { let v = 1; for (let i = 0; i < 99; ++i) v = [v]; return v; }\n"
                       "function doShared() { const s = {a: 1}; return [s, s]; }");
    ASSERT_TRUE(script);
    EXPECT_TRUE(call(*script, "dodeep").result);
    const Descriptor one = Descriptor::userRecord({{"a", Descriptor::int32(1)}});
    EXPECT_EQ(call(*script, "doshared").result, Descriptor::list({one, one}));
}

}  // namespace
}  // namespace kestrune::testing

namespace kestrune::testing {
namespace {

// Shared trailing values (the information records) must arrive exactly as the same descriptors
// given as ordinary arguments, whatever JSON cannot carry, and fresh on every call: parsed from
// JSON on the first calls, made by a compiled function on later ones.
TEST_F(HandlerCall, SharedTrailingValuesArriveAsOrdinaryArgumentsWouldAndFreshEachTime) {
    // The checks are computed before the handler changes the shared object, but the result is
    // converted after it returns, so the echoed copy includes extra and "added". If a later call
    // got the same object again, the fourth check would turn false and the list would hold "added"
    // twice.
    auto script = load(R"JS(
function doEcho(own, shared) {
  const seen = [Array.from(arguments), Object.getPrototypeOf(shared) === Object.prototype,
                Object.prototype.hasOwnProperty.call(shared, "__proto__"), shared.extra === undefined];
  shared.extra = 1;
  shared.list.push("added");
  return seen;
}
)JS");
    ASSERT_TRUE(script);
    // Infinity, negative zero, type codes and a 64-bit integer have no plain JSON form. A label
    // "__proto__" must become an own property instead of setting the prototype, and the label "1"
    // moves to the front because JavaScript orders integer-like keys first.
    const Descriptor awkward = Descriptor::userRecord({
        {"list", Descriptor::list({Descriptor::int16(3), Descriptor::text("q\"uo\\te\n\x01 \xc3\xa9"),
                                   Descriptor::float64(HUGE_VAL), Descriptor::float64(-0.0),
                                   Descriptor::float64(1e300), Descriptor::int32(-7), Descriptor::boolean(true),
                                   Descriptor::typeCode(codes::missingValue), Descriptor::null(),
                                   Descriptor::list({Descriptor::int64(std::int64_t(1) << 60)})})},
        {"__proto__", Descriptor::int32(1)},
        {"keywords", Descriptor::record({{fourCC("pnam"), Descriptor::text("x")}})},
        {"malformed", Descriptor::text("bad \xff utf8")},
        {"empty", Descriptor::record()},
        {"1", Descriptor::text("integer-like labels come first")},
    });
    const SharedDescriptor shared = std::make_shared<const Descriptor>(awkward);
    const Descriptor own = Descriptor::text("own");

    // The reference result takes the ordinary road, with both values in one argument list.
    const ScriptCallResult expected = call(*script, "doecho", {own, awkward});
    ASSERT_TRUE(expected.result);
    // Repeated because the way the shared values are built changes with the number of calls, and
    // the results must not.
    for (int i = 0; i < 8; ++i) {
        const ScriptCallResult r = script->callHandler("doecho", {own}, {shared});
        ASSERT_FALSE(r.error) << r.error->message;
        EXPECT_EQ(r.result, expected.result) << "call " << i;
    }
}

}  // namespace
}  // namespace kestrune::testing
