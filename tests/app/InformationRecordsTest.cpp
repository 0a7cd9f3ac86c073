// The information records: screens and coordinates, held modifiers, application records, the
// host record, and the folder marking of file lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

#include "app/core/InformationRecords.h"
#include "app/core/ScreenRecords.h"
#include "platform/headless/Desktop.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using platform::Point;
using platform::Rect;
using platform::Screen;

// Builds the record a screen is expected to give: the full frame, then the visible frame, each
// number as a 32-bit integer. The y values count downward from the top of the primary screen,
// unlike the Screen values the tests feed in, which count upward from its bottom.
Dictionary screenRecord(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t vx,
                        std::int32_t vy, std::int32_t vw, std::int32_t vh) {
    Dictionary record;
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::int32_t>>{
             {"x", x}, {"y", y}, {"width", w}, {"height", h},
             {"visibleX", vx}, {"visibleY", vy}, {"visibleWidth", vw}, {"visibleHeight", vh}})
        record.set(key, Value::int32(value));
    return record;
}

// --- screens and coordinates ---

TEST(ScreenRecords, TheDefaultScreenWithMenuBarAndDockHasItsVisibleFrameBelowTheMenuBar) {
    // The visible frame starts 22 below the top and is 808 high, so it ends at 830 and leaves 70
    // of the 900 points free at the bottom.
    const List records = screen::allScreenDicArray(platform::headless::Desktop::defaultScreens());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], Value(screenRecord(0, 0, 1440, 900, 0, 22, 1440, 808)));
}

TEST(ScreenRecords, SecondScreensConvertAgainstThePrimaryAndTruncate) {
    // The first screen is the primary, and its height of 900 is what both y values of the second
    // are turned against. The visible frame's top edge lies at 100.9 + 746 = 846.9, so its y is
    // 900 - 846.9 = 53.1, kept as 53. The width of 1024.5 is the number that tells truncation from
    // rounding up: it must become 1024, not 1025.
    const std::vector<Screen> screens{
        {{0, 0, 1440, 900}, {0, 70, 1440, 808}},
        {{1440, 100.9, 1024.5, 768}, {1440, 100.9, 1024.5, 746}},  // right of it, raised by 100.9
    };
    const List records = screen::allScreenDicArray(screens);
    ASSERT_EQ(records.size(), 2u);
    // Top edge 868.9 above the primary's bottom: 900 - 868.9 = 31.1 below its top.
    EXPECT_EQ(records[1], Value(screenRecord(1440, 31, 1024, 768, 1440, 53, 1024, 746)));
}

TEST(ScreenRecords, WindowFramesAndPointsTurnToTheTopLeftConvention) {
    const std::vector<Screen> screens = platform::headless::Desktop::defaultScreens();
    // A rectangle's origin moves from its bottom corner to its top one, so its height enters the
    // sum: 900 - (200 + 400) = 300. A point has no height and only has its y turned over, as 900 -
    // 900 = 0 and 900 - 0 = 900 show below.
    EXPECT_EQ(screen::carbonFrameRectFromCocoaFrameRect({100, 200, 300, 400}, screens), (Rect{100, 300, 300, 400}));
    EXPECT_EQ(screen::globalPointFromFrameworkPoint({0, 900}, screens), (Point{0, 0}));
    EXPECT_EQ(screen::globalPointFromFrameworkPoint({10, 0}, screens), (Point{10, 900}));
}

TEST(ScreenRecords, ScreenOnCursorFindsTheScreenHoldingThePointer) {
    // The visible frames stay empty because the lookup has to go by the full frames alone. The
    // second screen is lower than the first, which leaves an area above it that belongs to no
    // screen.
    const std::vector<Screen> screens{{{0, 0, 1440, 900}, {}}, {{1440, 0, 800, 600}, {}}};
    EXPECT_EQ(screen::screenOnCursor({1500, 10}, screens), screens[1]);
    EXPECT_EQ(screen::screenOnCursor({0, 1}, screens), screens[0]);
    EXPECT_EQ(screen::screenOnCursor({-1, 10}, screens), std::nullopt);
    // The x value lies within the second screen, but y 700 is above its top edge at 600, so no
    // screen is found rather than the nearest one.
    EXPECT_EQ(screen::screenOnCursor({1500, 700}, screens), std::nullopt);
}

// Unflipped, a screen holds its top row and not the line below its bottom one: the pointer in
// the menu bar (global y 0) is on the primary screen.
TEST(ScreenRecords, ScreenOnCursorTakesTheTopEdgeAndNotTheBottomOne) {
    // The two screens are stacked and share the line y 900, which is the top edge of the first and
    // the bottom edge of the second. Exactly one of them may claim it.
    const std::vector<Screen> screens{{{0, 0, 1440, 900}, {}}, {{0, 900, 1440, 900}, {}}};
    EXPECT_EQ(screen::screenOnCursor({0, 900}, screens), screens[0]);
    EXPECT_EQ(screen::screenOnCursor({0, 1800}, screens), screens[1]);
    EXPECT_EQ(screen::screenOnCursor({0, 0}, screens), std::nullopt);
    // Horizontally the rule is the other way round: the left edge belongs to the screen and the
    // right one does not. With x from 0 to below 1440, 1440 is already outside.
    EXPECT_EQ(screen::screenOnCursor({1440, 10}, screens), std::nullopt);
}

// --- held modifiers ---

class HeldInput : public platform::InputState {
public:
    Point pointerLocation() const override { return {}; }
    std::uint64_t modifierFlags() const override { return flags; }
    bool isKeyDown(std::uint16_t keyCode) const override { return keys.contains(keyCode); }
    std::uint32_t pressedMouseButtons() const override { return buttons; }
    // The tests write these three fields directly, and the overrides above only read them. Left at
    // their defaults they mean that nothing is held.
    std::uint64_t flags = 0;
    std::set<std::uint16_t> keys;
    std::uint32_t buttons = 0;
};

// Builds an expected list of text values in the order given. The comparisons depend on that order,
// so the items must be written as the code under test is to produce them.
List names(std::initializer_list<const char*> items) {
    List list;
    for (const char* item : items) list.emplace_back(item);
    return list;
}

TEST(HeldModifierList, NamesComeInTheirFixedOrderOnlyWhileHeld) {
    HeldInput input;
    EXPECT_EQ(heldModifierList(input), List{});

    // With all 64 bits set, no modifier that is read from the flags can be left out. The names
    // eisuu and kana belong to the key codes 102 and 104, and the mouse names to the button bits
    // from the lowest upward.
    input.flags = ~std::uint64_t(0);
    input.keys = {102, 104};
    input.buttons = 0x1ff;  // a ninth button has no name
    EXPECT_EQ(heldModifierList(input),
              names({"control", "command", "shift", "option", "fn", "caps", "eisuu", "kana", "mouseButtonLeft",
                     "mouseButtonRight", "mouseButtonCenter", "mouseButton4", "mouseButton5", "mouseButton6",
                     "mouseButton7", "mouseButton8"}));

    // The flags are combined with shift first, yet command is expected first, since the order is
    // that of the list and not of the input. Key 104 alone gives kana without eisuu, and 0b10 sets
    // only the second button bit, the right button.
    input.flags = platform::modifier::shift | platform::modifier::command;
    input.keys = {104};
    input.buttons = 0b10;
    EXPECT_EQ(heldModifierList(input), names({"command", "shift", "kana", "mouseButtonRight"}));
}

// --- folders in file lists ---

// A folder holding a plain folder, an application bundle, a ".app" folder without Contents, a
// file and a file named like a bundle.
struct PathFixture {
    // The process id in the folder name keeps test processes running at the same time apart.
    // Within one process two fixtures must not be alive together: they would share one root, and
    // the first to be destroyed would delete it for both. The folders come first because opening
    // an output stream does not create its parent folder.
    PathFixture() : root(fs::temp_directory_path() / ("kestrune-paths-" + std::to_string(::getpid()))) {
        fs::create_directories(root / "Folder");
        fs::create_directories(root / "Foo.app" / "Contents");
        fs::create_directories(root / "Bare.app");
        // The unnamed stream is destroyed at the end of the statement, which writes and closes the
        // file before a test looks at it.
        std::ofstream(root / "file.txt") << "x";
        std::ofstream(root / "Fake.app") << "x";
    }
    // Runs when the test's scope ends, also after a failed assertion, so the tree does not stay
    // behind for a later run.
    ~PathFixture() { fs::remove_all(root); }
    std::string at(const char* name) const { return (root / name).string(); }
    fs::path root;
};

TEST(FolderMarking, OnlyApplicationBundlesArePackages) {
    const PathFixture paths;
    EXPECT_TRUE(isPackage(paths.root / "Foo.app"));
    // A path ending in a slash has an empty file name and no extension in std::filesystem, so a
    // check of the extension on the unchanged path would not see ".app" here.
    EXPECT_TRUE(isPackage(paths.at("Foo.app") + "/"));
    EXPECT_FALSE(isPackage(paths.root / "Bare.app"));  // no Contents
    EXPECT_FALSE(isPackage(paths.root / "Fake.app"));  // a file
    EXPECT_FALSE(isPackage(paths.root / "Folder"));
    EXPECT_FALSE(isPackage(paths.root / "missing.app"));
}

class InformationRecordsTest : public HostFixture {};

TEST_F(InformationRecordsTest, CorrectPathMarksFoldersKeepsPackagesAndDropsWhatIsMissing) {
    startHost("function doInit() { return {}; }");
    const PathFixture paths;
    // This form already carries its slash and must come back with one slash, not two.
    const std::string folder = paths.at("Folder") + "/";
    // Five paths go in and four come out: the missing one is dropped, and the rest keep their
    // order. The folder is passed twice, once without and once with the slash, and both entries
    // stay although they end up equal.
    const List corrected = delegate().correctPath(
        {paths.at("Folder"), paths.at("Foo.app"), paths.at("missing"), paths.at("file.txt"), folder});
    // The c_str() pointers come from temporary strings, which live until the end of the full
    // expression and so outlast the comparison. They must not be moved into a variable of pointers
    // beforehand.
    EXPECT_EQ(corrected, names({folder.c_str(), paths.at("Foo.app").c_str(), paths.at("file.txt").c_str(), folder.c_str()}));
}

// --- application and host records ---

TEST_F(InformationRecordsTest, AnApplicationRecordNamesTheBundleFileWhateverItsLocalizedName) {
    startHost("function doInit() { return {}; }");
    platform::RunningApplication foo;
    // The localized name differs from the bundle's file name on purpose, so that "name" can be
    // seen to come from the path: "/Applications/Foo.app" gives the file name "Foo.app", and
    // without its extension "Foo".
    foo.localizedName = "Something Else";
    foo.bundleIdentifier = "com.example.foo";
    foo.processIdentifier = 4242;
    foo.bundlePath = "/Applications/Foo.app";
    foo.bundleURL = "file:///Applications/Foo.app/";
    const Dictionary record = delegate().runAppDicWithNSRunningApplication(&foo);
    EXPECT_EQ(*record.find("localizedName"), Value("Something Else"));
    EXPECT_EQ(*record.find("bundleIdentifier"), Value("com.example.foo"));
    EXPECT_EQ(*record.find("processIdentifier"), Value::int32(4242));
    EXPECT_EQ(*record.find("path"), Value("/Applications/Foo.app"));
    EXPECT_EQ(*record.find("url"), Value("file:///Applications/Foo.app/"));
    EXPECT_EQ(*record.find("fileName"), Value("Foo.app"));
    EXPECT_EQ(*record.find("fileNameWithoutExtention"), Value("Foo"));
    EXPECT_EQ(*record.find("name"), Value("Foo"));
}

TEST_F(InformationRecordsTest, MissingApplicationPropertiesAreMissingValuesAndNoApplicationGivesOnlyTheDesktop) {
    startHost("function doInit() { return {}; }");
    platform::RunningApplication bare;
    const Dictionary record = delegate().runAppDicWithNSRunningApplication(&bare);
    // An application without these properties still has the keys, each holding the missing value.
    // That differs from the call without an application below, where the key "name" is not there
    // at all.
    for (const char* key : {"localizedName", "bundleIdentifier", "path", "url", "fileName", "name"})
        EXPECT_EQ(*record.find(key), Value::missingValue()) << key;

    const Dictionary none = delegate().runAppDicWithNSRunningApplication(nullptr);
    // The six entries are cursorX, cursorY, mouseX, mouseY, modifierKeyList and screenList, which
    // describe the desktop and need no application.
    EXPECT_EQ(none.size(), 6u);
    EXPECT_FALSE(none.contains(Value("name")));
    EXPECT_EQ(*none.find("screenList"), Value(List{Value(screenRecord(0, 0, 1440, 900, 0, 22, 1440, 808))}));
}

TEST_F(InformationRecordsTest, PointerAndModifiersAreReadAtTheCall) {
    startHost("function doInit() { return {}; }");
    // The pointer is set in framework coordinates, where y 900 is the top of the 900-point-high
    // screen. In the record this is the global point (0, 0), hence the four zeros.
    desktop().setPointerLocation({0, 900});
    desktop().setModifierFlags(platform::modifier::control);
    Dictionary record = delegate().runAppDicWithNSRunningApplication(nullptr);
    for (const char* key : {"cursorX", "cursorY", "mouseX", "mouseY"}) EXPECT_EQ(*record.find(key), Value::int32(0));
    EXPECT_EQ(*record.find("modifierKeyList"), Value(names({"control"})));

    // The y value turns into 900 - 799.5 = 100.5. Both 100.7 and 100.5 are cut to 100, where
    // rounding would give 101.
    desktop().setPointerLocation({100.7, 799.5});
    record = delegate().runAppDicWithNSRunningApplication(nullptr);
    EXPECT_EQ(*record.find("cursorX"), Value::int32(100));
    EXPECT_EQ(*record.find("cursorY"), Value::int32(100));
}

TEST_F(InformationRecordsTest, TheHostRecordKeepsItsStartUpPointerAndAddsTheHostFields) {
    startHost("function doInit() { return {}; }");
    // This is a copy taken before the pointer moves, so it still holds the start-up value after
    // the refresh has worked on the same dictionary.
    const Value startUpCursor = *delegate().currentAppInfoDic.find("cursorX");
    desktop().setPointerLocation({500, 500});
    delegate().setValueTocurrentAppInfoDic();
    const Dictionary& info = delegate().currentAppInfoDic;
    EXPECT_EQ(*info.find("cursorX"), startUpCursor);
    EXPECT_EQ(*info.find("name"), Value("Fixture"));
    // Without any window the two names are missing values, while the window record and the name
    // list are present and empty. A script can therefore count the latter without checking them
    // first.
    EXPECT_EQ(*info.find("mainWindowName"), Value::missingValue());
    EXPECT_EQ(*info.find("keyWindowName"), Value::missingValue());
    EXPECT_EQ(*info.find("allWebViewWindowRecord"), Value(Dictionary{}));
    EXPECT_EQ(*info.find("allWebViewWindowNameList"), Value(List{}));
    EXPECT_EQ(*info.find("menuBarItemVisible"), Value::int32(0));
    const std::string bundlePath = bundle().path().string();
    EXPECT_EQ(*info.find("scriptPath"), Value(bundle().mainScriptPath().string()));
    EXPECT_EQ(*info.find("resourcesFolderPath"), Value(bundlePath + "/Contents/Resources/"));
    EXPECT_EQ(*info.find("scriptsFolderPath"), Value(bundlePath + "/Contents/Resources/Scripts/"));
    EXPECT_EQ(*info.find("URLSchemeList"), Value(names({"fixture"})));
    // Both figures depend on the machine, so only a lower bound is tested. For the memory the kind
    // of number is fixed too, whatever its size.
    EXPECT_GE(info.find("processorCount")->number()->asInt64(), 1);
    EXPECT_EQ(info.find("physicalMemory")->number()->kind(), NumberKind::Int64);
    EXPECT_GT(info.find("physicalMemory")->number()->asInt64(), 0);
}

TEST_F(InformationRecordsTest, FirstRefreshFieldsAreWrittenOnceAndTheItemsVisibilityEveryTime) {
    startHost("function doInit() { return {}; }");
    delegate().setValueTocurrentAppInfoDic();
    // The marker stands in the dictionary between two refreshes. A second write of the
    // first-refresh fields would replace it with the real path.
    delegate().currentAppInfoDic.set("scriptPath", Value("kept"));
    const Descriptor title = record({{"menuBarItemTitle", text("x")}});
    // A handler result with a title is what creates the menu bar item here, as doInit returned
    // none. The visibility must therefore go from 0 to 1 at the next refresh, although scriptPath
    // stays as it is.
    delegate().handleAppleScriptResult(&title);
    delegate().setValueTocurrentAppInfoDic();
    EXPECT_EQ(*delegate().currentAppInfoDic.find("scriptPath"), Value("kept"));
    EXPECT_EQ(*delegate().currentAppInfoDic.find("menuBarItemVisible"), Value::int32(1));
}

TEST_F(InformationRecordsTest, HandlersReceiveTheActiveApplicationAndTheHostRecordsAfterTheirArguments) {
    startHost(R"JS(
function doInit() { return {menuBarItemTitle: "x"}; }
function doClickMenuBarItem(app, info) {
  console.log("args " + arguments.length + " " + app.name + " " + app.cursorY + " " + info.scriptsFolderPath);
}
)JS");
    // Only the path is given, so app.name has to be derived from it. The active flag makes this
    // application the one handed to the handler.
    platform::RunningApplication foo;
    foo.processIdentifier = 77;
    foo.bundlePath = "/opt/Foo.app";
    foo.active = true;
    desktop().addRunningApplication(foo);
    // The script sees y as 900 - 880 = 20. A click brings no arguments of its own, so the two
    // records are the whole argument list.
    desktop().setPointerLocation({5, 880});
    desktop().clickStatusItem();
    EXPECT_TRUE(logged("args 2 Foo 20 " + bundle().path().string() + "/Contents/Resources/Scripts/"));
}

// The records are built once and handed out again while the desktop stays still; each call
// must still get objects of its own and see every change of the desktop.
TEST_F(InformationRecordsTest, EveryCallGetsItsOwnCurrentRecords) {
    startHost(R"JS(
function doInit() { return {menuBarItemTitle: "x"}; }
function doClickMenuBarItem(app, info) {
  console.log("seen " + [app.cursorX, app.name, app.extra, app.screenList.length, app.modifierKeyList.join("+"),
                         info.URLSchemeList.length, typeof info.physicalMemory, info.menuBarItemVisible]
                        .map(String).join(" "));
  app.extra = "changed";
  app.cursorX = -1;
  app.screenList.pop();
  info.URLSchemeList.push("more");
  info.physicalMemory = 0;
}
)JS");
    desktop().setPointerLocation({5, 880});
    desktop().clickStatusItem();
    desktop().clickStatusItem();
    // There is no active application, so name is undefined, and the empty modifier list leaves two
    // spaces in a row. The handler changes its objects after logging, so a shared record would
    // make the second line differ: -1 for the cursor, "changed", no screens, two schemes, and
    // "number" instead of "object" for the memory.
    EXPECT_EQ(loggedCount("seen 5 undefined undefined 1  1 object 1"), 2u);

    desktop().setPointerLocation({7, 880});
    desktop().clickStatusItem();
    EXPECT_TRUE(logged("seen 7 undefined undefined 1  1 object 1"));

    // Modifiers, screens and active application all change before one click, so a record kept from
    // the last call would show in at least one field. The pointer has not moved, and cursorX stays
    // 7.
    desktop().setModifierFlags(platform::modifier::shift);
    desktop().setScreens({{{0, 0, 1440, 900}, {0, 70, 1440, 808}}, {{1440, 0, 800, 600}, {1440, 0, 800, 600}}});
    platform::RunningApplication foo;
    foo.processIdentifier = 77;
    foo.bundlePath = "/opt/Foo.app";
    foo.active = true;
    desktop().addRunningApplication(foo);
    desktop().clickStatusItem();
    EXPECT_TRUE(logged("seen 7 Foo undefined 2 shift 1 object 1"));
}

}  // namespace
}  // namespace kestrune::testing
