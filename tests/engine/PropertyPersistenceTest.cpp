// Persistent properties: stored back into the script file's trailer and restored on the next
// load, with their kinds; the source kept byte for byte; damaged files handled.
#include "ScriptTestSupport.h"

#include <sys/stat.h>

#include "engine/javascript/PropertyTrailer.h"

namespace kestrune::testing {
namespace {

using PropertyPersistence = ScriptTest;

// The handler changes the values after loading, so what the second script reports must come from
// the trailer and not from the source text, which still holds the old ones.
TEST_F(PropertyPersistence, ValuesSurviveStoreBackAndReloadWithTheirKinds) {
    // A property set to undefined is not stored, so gone shows its source value 'x' again, while
    // null is stored and returns as the missing value. 2n ** 60n + 1n has no exact double, so it
    // would come back changed if it passed through one on the way.
    const std::string source =
        "var properties = {count: 0, small: Kestrune.int16(1), code: Kestrune.code('abcd'), gone: 'x',\n"
        "                  nested: {}, missing: 1, real: 0.5, big: Kestrune.int64(1)};\n"
        "function doChange() {\n"
        "  properties.count = 3;\n"
        "  properties.small = Kestrune.int16(-7);\n"
        "  properties.code = Kestrune.code('wxyz', 'enum');\n"
        "  properties.missing = null;\n"
        "  properties.nested = {list: [1, 'two', Kestrune.uint32(3)], inner: {flag: true}, fs: Kestrune.float32(1.5)};\n"
        "  properties.real = 2.25;\n"
        "  properties.big = 2n ** 60n + 1n;\n"
        "  properties.added = 'new';\n"
        "  properties.gone = undefined;\n"
        "}\n"
        "function doReport() {\n"
        "  const p = properties;\n"
        "  return [p.count, p.small, p.code, p.missing, p.nested, p.real, p.big, p.added, p.gone];\n"
        "}\n";
    const std::string path = writeFile(source);
    {
        // The inner block ends the first script before the file is loaded again, so the two share
        // nothing but the file.
        auto script = engine.load(path);
        ASSERT_TRUE(script);
        call(*script, "dochange");
        ASSERT_TRUE(script->storeBack(path));
    }
    auto reloaded = engine.load(path);
    ASSERT_TRUE(reloaded);
    const Descriptor nested = Descriptor::userRecord({
        {"list", Descriptor::list({Descriptor::int32(1), Descriptor::text("two"), Descriptor::uint32(3)})},
        {"inner", Descriptor::userRecord({{"flag", Descriptor::boolean(true)}})},
        {"fs", Descriptor::float32(1.5f)},
    });
    // The order is that of doReport's list. The kinds count as well as the numbers: -7 must still
    // be a 16-bit integer and the code must still be an enumerated one.
    EXPECT_EQ(call(*reloaded, "doreport").result,
              Descriptor::list({Descriptor::int32(3), Descriptor::int16(-7),
                                Descriptor::typeCode(fourCC("wxyz"), types::enumerated),
                                Descriptor::typeCode(codes::missingValue), nested, Descriptor::float64(2.25),
                                Descriptor::int64((std::int64_t(1) << 60) + 1), Descriptor::text("new"),
                                Descriptor::text("x")}));
}

TEST_F(PropertyPersistence, TheSourceIsKeptByteForByteAndTheFileStaysValidJavaScript) {
    // The endings differ because the trailer starts with a newline of its own. That newline must
    // not be taken for part of the source, nor the source's own last newline for part of the
    // trailer.
    const std::string sources[] = {
        "var properties = {n: 1};\nfunction doBump() { properties.n++; }\n",
        "var properties = {n: 1}; function doBump() { properties.n++; }",  // no final newline
        "var properties = {n: 1}; function doBump() { properties.n++; }\r\n\r\n// trailing comment\n\n",
    };
    for (const std::string& source : sources) {
        const std::string path = writeFile(source);
        // From the second round on, the file already has a trailer, which storing back must
        // replace. A trailer appended to the old one would leave the old one inside the source.
        for (int round = 0; round < 3; ++round) {
            auto script = engine.load(path);
            ASSERT_TRUE(script);
            call(*script, "dobump");
            ASSERT_TRUE(script->storeBack(path));
            const std::string stored = readFile(path);
            EXPECT_EQ(stored.substr(0, source.size()), source);
            // Stricter than the comparison above: the splitter must return exactly the source,
            // without one byte of the trailer.
            EXPECT_EQ(js::splitScriptFile(stored).source, source);
        }
        // Unmarked, the whole stored file still evaluates: the trailer is a comment.
        std::string whole = readFile(path);
        // Replaces the 8 letters of "kestrune" with 8 others, so the engine no longer recognises
        // the trailer and has to evaluate it as JavaScript.
        whole.replace(whole.find("kestrune:properties"), 8, "unmarked");
        EXPECT_TRUE(engine.load(writeFile(whole, "whole.js"))) << whole;
    }
}

TEST_F(PropertyPersistence, TextThatLooksLikeTheCommentEndStaysInside) {
    const std::string path = writeFile("var properties = {t: ''};\n"
                                       "function doSet() { properties.t = 'a */ b /* c \\u00e9 \\u0000'; }\n"
                                       "function doGet() { return properties.t; }");
    auto script = engine.load(path);
    call(*script, "doset");
    ASSERT_TRUE(script->storeBack(path));
    auto reloaded = engine.load(path);
    ASSERT_TRUE(reloaded);
    // The length is given because the text ends in a zero byte. The é takes two bytes, which makes
    // 16 in all.
    EXPECT_EQ(call(*reloaded, "doget").result, Descriptor::text(std::string("a */ b /* c é \0", 16)));
}

// One value that cannot be stored does not stop the others. f is left out, so the reload gives the
// source's 1 and typeof says "number", while ok comes back as 2.
TEST_F(PropertyPersistence, UnstorableValuesAreLeftOutAndLogged) {
    const std::string path = writeFile("var properties = {f: 1, ok: 1};\n"
                                       "function doSet() { properties.f = function () {}; properties.ok = 2; }\n"
                                       "function doGet() { return [typeof properties.f, properties.ok]; }");
    auto script = engine.load(path);
    call(*script, "doset");
    ASSERT_TRUE(script->storeBack(path));
    EXPECT_TRUE(logged("properties.f"));
    auto reloaded = engine.load(path);
    EXPECT_EQ(call(*reloaded, "doget").result, Descriptor::list({Descriptor::text("number"), Descriptor::int32(2)}));
}

// A trailer with any fault is dropped as a whole, and the script still loads: n is 1 from the
// source, never the 5 that some of the trailers carry.
TEST_F(PropertyPersistence, ADamagedTrailerIsLoggedAndTheSourceValuesApply) {
    const std::string source = "var properties = {n: 1};\nfunction doN() { return properties.n; }";
    // 70000 is too large for a 16-bit integer, whose maximum is 32767. The last row nests 400
    // brackets deep and never closes them.
    const std::string trailers[] = {
        "\n/* kestrune:properties v1\n{\"n\": [\"long\", 5]\n*/\n",         // not JSON
        "\n/* kestrune:properties v1\n{\"n\": [\"shor\", 70000]}\n*/\n",    // out of range
        "\n/* kestrune:properties v1\n{\"n\": [\"long\", \"five\"]}\n*/\n",  // wrong data
        "\n/* kestrune:properties v1\n{\"n\": [\"long\", 5]}\n",             // truncated
        "\n/* kestrune:properties v1\n[1]\n*/\n",                            // not an object
        "\n/* kestrune:properties v1\n{\"n\": [\"list\", " + std::string(400, '[') + "]}\n*/\n",
    };
    for (const std::string& trailer : trailers) {
        logLines.clear();
        const std::string path = writeFile(source + trailer);
        auto script = engine.load(path);
        ASSERT_TRUE(script) << trailer;
        EXPECT_EQ(call(*script, "don").result, Descriptor::int32(1)) << trailer;
        EXPECT_TRUE(logged("damaged")) << trailer;
        // Storing back must also work from a damaged file, and the damaged block must not end up
        // in the source part.
        ASSERT_TRUE(script->storeBack(path));
        EXPECT_EQ(js::splitScriptFile(readFile(path)).source, source);
    }
}

TEST_F(PropertyPersistence, StoredValuesNeedAPropertiesObject) {
    const std::string path = writeFile("var properties = {n: 1};");
    {
        auto script = engine.load(path);
        ASSERT_TRUE(script->storeBack(path));
    }
    const std::string withoutObject = "function doN() { return 1; }";
    std::string stored = readFile(path);
    // Joins the first file's trailer to a source without properties and writes it over the same
    // main.scpt, so valid stored values meet a script with no place for them.
    writeFile(withoutObject + stored.substr(stored.find("\n/* kestrune")));
    EXPECT_TRUE(engine.load(path));
    EXPECT_TRUE(logged("defines no `properties` object"));
}

// Top-level let and const create no property on the global object, so looking for properties there
// would miss this one. The first script stores 2, and the reloaded one raises it to 3.
TEST_F(PropertyPersistence, LetAndConstPropertiesArePersistedToo) {
    const std::string path = writeFile("const properties = {n: 1};\nfunction doBump() { return ++properties.n; }");
    {
        auto script = engine.load(path);
        call(*script, "dobump");
        ASSERT_TRUE(script->storeBack(path));
    }
    auto reloaded = engine.load(path);
    EXPECT_EQ(call(*reloaded, "dobump").result, Descriptor::int32(3));
}

// Replacing the path given with a new file would turn the link into a regular file and could lose
// the mode. The target itself must be updated, with 0640 kept.
TEST_F(PropertyPersistence, StoreBackKeepsTheFileModeAndFollowsSymlinks) {
    const std::string real = writeFile("var properties = {n: 1};", "real.js");
    chmod(real.c_str(), 0640);
    const std::string link = pathOf("main.scpt");
    std::filesystem::create_symlink(real, link);
    auto script = engine.load(link);
    ASSERT_TRUE(script->storeBack(link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat status {};
    stat(real.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_NE(readFile(real).find("kestrune:properties"), std::string::npos);
}

// The target's folder does not exist, so nothing can be written there. The file the script was
// loaded from must stay as it was, without a trailer.
TEST_F(PropertyPersistence, AFailedStoreBackLeavesTheScriptAndReportsFalse) {
    const std::string path = writeFile("var properties = {n: 1};");
    auto script = engine.load(path);
    EXPECT_FALSE(script->storeBack(pathOf("no-such-folder/main.scpt")));
    EXPECT_TRUE(logged("cannot store the script back"));
    EXPECT_EQ(readFile(path), "var properties = {n: 1};");
}

// A failed load gives no script, and the reason goes to the log. The cases are a missing file, a
// syntax error, an exception while the top level runs, and a folder in place of a file.
TEST_F(PropertyPersistence, ScriptsThatDoNotLoadSayWhy) {
    EXPECT_FALSE(engine.load(pathOf("absent.scpt")));
    EXPECT_TRUE(logged("cannot read the script"));

    logLines.clear();
    EXPECT_FALSE(load("function doInit() {\n  return 1 +;\n}"));
    EXPECT_TRUE(logged("main.scpt does not load: line 2: SyntaxError"));

    logLines.clear();
    // This source parses, and fails only because loading also runs the top-level code. The line
    // number counts from 1 in the file.
    EXPECT_FALSE(load("function doInit() {}\nundefinedFunction();"));
    EXPECT_TRUE(logged("line 2: ReferenceError"));

    std::filesystem::create_directories(pathOf("folder.scpt"));
    EXPECT_FALSE(engine.load(pathOf("folder.scpt")));
}

}  // namespace
}  // namespace kestrune::testing
