/*
 * Saves host values to property list files on disk and checks that they come back unchanged, in
 * kind and order as well as in value. The fixture gives each of its tests an empty folder and a
 * log. A test typically sets values on one UserDefaults, calls synchronize to write them, and
 * reads the file through a second instance, so that nothing can be answered from memory. The rest
 * covers what happens when the file is missing, damaged, blocked or written by another tool, and
 * how its name is made.
 */
#include "platform/api/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/api/SystemLog.h"

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;

class UserDefaultsTest : public ::testing::Test {
protected:
    // The folder is named after the running test, so tests do not see each other's files, and
    // leftovers of an earlier run are removed first. XDG_CONFIG_HOME must be set, as its value
    // goes straight into a path.
    void SetUp() override {
        folder = fs::path(std::getenv("XDG_CONFIG_HOME")) / "defaults-test" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "org.example.test.plist";
    }

    Value roundTrip(const Value& v) {
        {
            // The inner block ends the writer before the file is read again.
            UserDefaults defaults(file);
            defaults.setObject("k", v);
            EXPECT_TRUE(defaults.synchronize());
        }
        UserDefaults reread(file);
        const Value* back = reread.objectForKey("k");
        // A lost key comes back as a code that is not among the tested values, so the comparison
        // fails instead of a null pointer being followed.
        return back ? *back : Value::code(fourCC("none"));
    }

    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::vector<fs::path> filesInFolder() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // UserDefaults is not handed this log, yet its messages are expected to arrive here.
    SystemLog log{"kestrune-test", false};
    fs::path folder;
    fs::path file;
};

// Equality of values ignores the number kind, so kinds are compared on their own.
void expectSameKinds(const Value& a, const Value& b) {
    // Stops before the accessors below are used on values of different types. Sizes are not
    // compared; that is left to the equality check made before the call.
    ASSERT_EQ(a.storage().index(), b.storage().index());
    if (a.number()) {
        EXPECT_EQ(a.number()->kind(), b.number()->kind());
    }
    if (a.list())
        for (std::size_t i = 0; i < a.list()->size(); ++i) expectSameKinds((*a.list())[i], (*b.list())[i]);
    if (a.dictionary())
        for (std::size_t i = 0; i < a.dictionary()->size(); ++i) {
            // Entries are compared by position, so a changed key order shows up here too.
            expectSameKinds(a.dictionary()->entries()[i].key, b.dictionary()->entries()[i].key);
            expectSameKinds(a.dictionary()->entries()[i].value, b.dictionary()->entries()[i].value);
        }
}

Dictionary dictionaryOf(std::initializer_list<std::pair<Value, Value>> entries) {
    Dictionary d;
    for (const auto& [k, v] : entries) d.set(k, v);
    return d;
}

TEST_F(UserDefaultsTest, EveryValueKindReadsBackAsExactlyWhatItWas) {
    // Many of these have no direct form in a property list, such as null, codes, the width of a
    // number, or text with a nul or broken UTF-8, and have to be encoded. The numbers sit where a
    // detour through another type would show: 4000000000 is above the 32-bit signed limit, and a
    // double would round the 38 nines to 1 and cannot hold 9007199254740993, which is 2^53 + 1.
    const Value cases[] = {
        Value("text with ünïcode"),
        Value(std::string("nul\0inside", 10)),
        Value("not UTF-8: \xff\xfe \xc3"),
        Value(""),
        Value::boolean(true),
        Value::boolean(false),
        Value::int32(-5),
        Value::int32(std::numeric_limits<std::int32_t>::min()),
        Value(Number::int16(-300)),
        Value(Number::uint32(4000000000u)),
        Value::int64(7),
        Value::int64(-9000000000),
        Value::int64(std::numeric_limits<std::int64_t>::min()),
        Value::float64(-2.5),
        Value::float64(0.1),
        Value(Number::float32(1.1f)),
        Value(Number::decimal(std::get<Decimal>(Decimal::parse("0.99999999999999999999999999999999999999")))),
        Value(Number::decimal(std::get<Decimal>(Decimal::parse("-9007199254740993e120")))),
        Value(Null{}),
        Value::missingValue(),
        Value::code(fourCC("abcd")),
        Value(List{}),
        Value(List{Value("a"), Value::int32(-1), Value(List{Value::missingValue()})}),
        Value(Dictionary{}),
        Value(dictionaryOf({{"b", Value::int32(2)}, {"a", Value(Number::float32(0.5f))}})),
        Value(dictionaryOf({{Value::code(fourCC("pnam")), Value("code key")}, {"text", Value::int32(1)}})),
        Value(dictionaryOf({{Value::int32(3), Value("number key")}})),
        // A user's record that happens to use the encoding's own key.
        Value(dictionaryOf({{"kestrune.type", Value("null")}})),
        Value(dictionaryOf({{std::string("k\0ey", 4), Value("nul in key")}, {"\xff", Value("bad key")}})),
    };
    for (const Value& v : cases) {
        // The index comes from the element's address, so v has to stay a reference; for a copy the
        // subtraction would mean nothing.
        SCOPED_TRACE(::testing::Message() << "case index " << (&v - cases));
        const Value back = roundTrip(v);
        EXPECT_EQ(back, v);
        expectSameKinds(back, v);
    }
}

TEST_F(UserDefaultsTest, TheStoreUnderDictKeepsKeyOrderAndSurvivesRemovalOfOthers) {
    // The keys are deliberately out of alphabetical order: a store that sorted them would return
    // "a" first.
    Dictionary store = dictionaryOf({{"counter", Value(dictionaryOf({{"n", Value::int32(5)}}))},
                                     {"z", Value(Dictionary{})},
                                     {"a", Value(dictionaryOf({{"list", Value(List{Value("x")})}}))}});
    {
        UserDefaults defaults(file);
        defaults.setObject("Dict", Value(store));
        defaults.setObject("other", Value("gone"));
        defaults.removeObject("other");
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(file);
    EXPECT_EQ(reread.objectForKey("other"), nullptr);
    ASSERT_NE(reread.objectForKey("Dict"), nullptr);
    const Dictionary& back = *reread.objectForKey("Dict")->dictionary();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(*back.entries()[0].key.text(), "counter");
    EXPECT_EQ(*back.entries()[1].key.text(), "z");
    EXPECT_EQ(*back.entries()[2].key.text(), "a");
    EXPECT_EQ(back, store);
}

// A missing file is the normal first start, not an error: nothing is logged, and synchronize
// succeeds without creating the file because there is no change to save.
TEST_F(UserDefaultsTest, MissingFileGivesEmptyDefaultsAndNothingIsWrittenUntilAChange) {
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.objectForKey("Dict"), nullptr);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(log.contains("UserDefaults"));
}

TEST_F(UserDefaultsTest, WritingReplacesTheFileAtomicallyAndLeavesNoTemporaryFile) {
    UserDefaults defaults(file);
    defaults.setObject("a", Value("one"));
    ASSERT_TRUE(defaults.synchronize());
    // A reader holding the old file keeps seeing it whole: the new one is renamed over it.
    std::ifstream heldOpen(file, std::ios::binary);
    const std::string oldBytes((std::istreambuf_iterator<char>(heldOpen)), {});
    // The new content is much longer, so writing into the existing file would show through the
    // stream that is still open.
    defaults.setObject("a", Value(std::string(10000, 'x')));
    ASSERT_TRUE(defaults.synchronize());
    heldOpen.clear();
    // Reads again through the handle opened before the second save. Opening the path anew would
    // find the new file instead.
    heldOpen.seekg(0);
    const std::string stillOld((std::istreambuf_iterator<char>(heldOpen)), {});
    EXPECT_EQ(stillOld, oldBytes);
    EXPECT_EQ(filesInFolder(), std::vector<fs::path>{"org.example.test.plist"});
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::others_read), fs::perms::none);
}

// A plain file in the place of the folder makes the save fail whatever the user's rights are.
TEST_F(UserDefaultsTest, AFailedWriteIsLoggedAndKeepsTheChangesPending) {
    const fs::path blocked = folder / "not-a-folder";
    std::ofstream(blocked) << "a file where the folder should be";
    UserDefaults defaults(blocked / "x.plist");
    defaults.setObject("a", Value::int32(1));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(log.contains("cannot save"));
    fs::remove(blocked);
    // The value is not set again, so this succeeds with the right content only if the failed
    // attempt kept it. The folder must also be created now that nothing is in its way.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(*UserDefaults(blocked / "x.plist").objectForKey("a"), Value::int32(1));
}

// An empty file counts as damaged, unlike a missing one. In each case the defaults start empty and
// the old bytes survive under another name, where the user can still recover them.
TEST_F(UserDefaultsTest, UnreadableFilesAreMovedAsideAndNamedInTheLog) {
    const std::string contents[] = {
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",   // truncated XML
        "bplist00 garbage",                                 // broken binary
        "",                                                 // empty
        "<?xml version=\"1.0\"?><plist><array/></plist>",   // not a dictionary
    };
    for (const auto& bytes : contents) {
        SCOPED_TRACE(bytes);
        // Folder and log are both emptied on each round, so neither a file nor a message from the
        // previous content can satisfy the checks.
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(file, std::ios::binary) << bytes;
        log.clear();
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.objectForKey("a"), nullptr);
        const auto names = filesInFolder();
        // Exactly one name means that the original was moved, not copied, and that no fresh file
        // was put in its place.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].string().starts_with("org.example.test.plist.unreadable-")) << names[0];
        std::ifstream aside(folder / names[0], std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside)), {}), bytes);
        EXPECT_TRUE(log.contains(file.string()));
        EXPECT_TRUE(log.contains((folder / names[0]).string()));
    }
}

TEST_F(UserDefaultsTest, ReadsXmlWrittenByOtherTools) {
    std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Dict</key><dict><key>s</key><dict><key>n</key><integer>-3</integer><key>r</key><real>1.5</real>
  <key>t</key><true/><key>w</key><string>word</string></dict></dict>
</dict></plist>)";
    UserDefaults defaults(file);
    ASSERT_NE(defaults.objectForKey("Dict"), nullptr);
    const Dictionary& store = *defaults.objectForKey("Dict")->dictionary()->find("s")->dictionary();
    // Equality ignores the number kind, so the kind is checked separately: a plain integer as
    // small as -3 is read as Int32, and <true/> as a boolean rather than the number 1.
    EXPECT_EQ(*store.find("n"), Value::int32(-3));
    EXPECT_EQ(store.find("n")->number()->kind(), NumberKind::Int32);
    EXPECT_EQ(*store.find("r"), Value::float64(1.5));
    EXPECT_EQ(store.find("t")->number()->kind(), NumberKind::Boolean);
    EXPECT_EQ(*store.find("w"), Value("word"));
}

// Slashes become underscores, and a name that starts with a dot gets one in front: "../../etc/x"
// turns into ".._.._etc_x" and then "_.._.._etc_x". Dots further in are kept, so an ordinary
// identifier stays as it is.
TEST(UserDefaultsFile, LivesUnderTheConfigFolderAndCannotLeaveIt) {
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::fileForBundleIdentifier("org.example.app"), config / "kestrune" / "org.example.app.plist");
    EXPECT_EQ(UserDefaults::fileForBundleIdentifier("../../etc/x"), config / "kestrune" / "_.._.._etc_x.plist");
    EXPECT_EQ(UserDefaults::fileForBundleIdentifier(".hidden"), config / "kestrune" / "_.hidden.plist");
}

}  // namespace
}  // namespace kestrune::platform
