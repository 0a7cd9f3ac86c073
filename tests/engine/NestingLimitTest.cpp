// The 100-level limit on the roads in through the engine: values a script sends, typed values it
// builds, and the stored properties of a script file.
#include "ScriptTestSupport.h"

#include "Library/value/Nesting.h"
#include "engine/javascript/PropertyTrailer.h"

namespace kestrune::testing {
namespace {

constexpr FourCharCode testClass = fourCC("Test");

// Counts deliveries apart from the value delivered, so a test can tell an event that came without
// a parameter from one that never came.
class NestingLimit : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        events.registerHandler(testClass, fourCC("Recv"), [this](const AppleEvent& event, AppleEvent&) {
            ++received;
            const Descriptor* direct = event.directParameter();
            // The pointer leads into the event, so the value is copied for the checks that run
            // after the send.
            receivedParameter = direct ? std::optional<Descriptor>(*direct) : std::nullopt;
        });
    }

    // nest wraps the number 1 n times, so nest(2, v => [v]) is [[1]] and n is the number of
    // levels. A script error is recorded as a test failure here, so callers need not check for it.
    std::optional<Descriptor> run(const std::string& body) {
        auto script = load("function nest(n, wrap) { let v = 1; for (let i = 0; i < n; ++i) v = wrap(v); return v; }\n"
                           "function doTest() { " + body + " }");
        if (!script) return std::nullopt;
        ScriptCallResult r = call(*script, "dotest");
        if (r.error) ADD_FAILURE() << body << ": " << r.error->message;
        return r.result;
    }

    int received = 0;
    std::optional<Descriptor> receivedParameter;
};

// A value that is too deep does not stop the send: the handler still runs once, but finds no
// parameter, and the log gives the reason.
TEST_F(NestingLimit, ASentValueAtTheLimitArrivesAndOneLevelMoreArrivesAsNoParameter) {
    struct Row {
        std::string sent;
        bool arrives;
    };
    // Typed records and lists count alike. A hundred keyword records inside one list make 101
    // levels and fail, while 50 rounds of a list around a record make exactly 100 and pass.
    const Row rows[] = {
        {"nest(100, v => [v])", true},
        {"nest(101, v => [v])", false},
        {"nest(100, v => ({k: v}))", true},
        {"nest(101, v => ({k: v}))", false},
        {"nest(20000, v => [v])", false},
        // A typed value counts from where it stands.
        {"nest(100, v => Kestrune.keywordRecord({kkkk: v}))", true},
        {"[nest(100, v => Kestrune.keywordRecord({kkkk: v}))]", false},
        {"nest(50, v => [Kestrune.keywordRecord({kkkk: v})])", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent);
        received = 0;
        receivedParameter.reset();
        logLines.clear();
        run("Kestrune.send('Test', 'Recv', " + row.sent + ");");
        EXPECT_EQ(received, 1);
        EXPECT_EQ(receivedParameter.has_value(), row.arrives);
        if (!row.arrives) EXPECT_TRUE(logged("nesting deeper than 100 levels"));
    }
}

// Each round adds one level, so round 100 still succeeds and round 101 throws. The limit applies
// when the record is built, long before it is sent.
TEST_F(NestingLimit, KeywordRecordsNestToTheLimitAndNoFurther) {
    const auto built = run("let v = 1;\n"
                           "for (let i = 1; i <= 20000; ++i) {\n"
                           "  try { v = Kestrune.keywordRecord({kkkk: v}); } catch (e) { return [i, e.name]; }\n"
                           "}\n"
                           "return 'no error';");
    EXPECT_EQ(built, Descriptor::list({Descriptor::int32(101), Descriptor::text("TypeError")}));
}

// ["list", [["list", [ ... ["long", 1] ... ]]]] with `levels` lists.
std::string trailerOfDepth(int levels) {
    // One level turns the innermost pair into ["list", [["long", 1]]]; the number itself adds no
    // level.
    std::string json = "[\"long\", 1]";
    for (int i = 0; i < levels; ++i) json = "[\"list\", [" + json + "]]";
    return "\n/* kestrune:properties v1\n{\"n\": " + json + "}\n*/\n";
}

TEST_F(NestingLimit, StoredPropertiesAtTheLimitRestoreAndDeeperOnesAreRefused) {
    std::string error;
    EXPECT_TRUE(js::parseTrailer(trailerOfDepth(100), error)) << error;
    EXPECT_FALSE(js::parseTrailer(trailerOfDepth(101), error));
    EXPECT_NE(error.find("deeper than 100 levels"), std::string::npos) << error;
    // So many brackets may be refused by the JSON parser before the level count is made, so only
    // the refusal is checked and not its wording.
    const std::string tooDeepForTheParser = "\n/* kestrune:properties v1\n{\"n\": " + std::string(100000, '[') +
                                            std::string(100000, ']') + "}\n*/\n";
    EXPECT_FALSE(js::parseTrailer(tooDeepForTheParser, error));

    // The deepest record the bridge takes is stored and comes back.
    const std::string path = writeFile(
        "var properties = {};\n"
        "function doSet() { let v = 1; for (let i = 0; i < 100; ++i) v = {k: v}; properties.deep = v; }\n"
        "function doDepth() { let n = 0; for (let v = properties.deep; typeof v === 'object'; v = v.k) ++n; return n; }");
    auto script = engine.load(path);
    call(*script, "doset");
    ASSERT_TRUE(script->storeBack(path));
    // Loaded as a second script from the same path, so the depth can only come from the file.
    // doDepth counts 100 objects and stops at the number inside.
    auto reloaded = engine.load(path);
    EXPECT_EQ(call(*reloaded, "dodepth").result, Descriptor::int32(100));
}

}  // namespace
}  // namespace kestrune::testing
