/*
 * Drives the headless platform from both ends: tests change the Desktop model and read the result
 * through the Platform interface, or act through the interface and inspect the model. The fixture
 * builds a platform for a small bundle on disk and keeps a reference to the Desktop inside it, so
 * both sides share one state. The status item and the screen observer are held through owning
 * objects, and letting go of them ends their effect. HOME and XDG_CONFIG_HOME must be set, since
 * paths are built from them.
 */
#include "platform/headless/Desktop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Library/Log.h"

namespace kestrune::platform::headless {
namespace {

namespace fs = std::filesystem;

// GoogleTest constructs a new fixture per test, so screens, pasteboard and applications set by one
// test do not reach the next. The bundle on disk does stay.
class HeadlessPlatformTest : public ::testing::Test {
protected:
    // The plist carries an identifier but no name, so the "Host" expected of the running
    // application has to come from the directory name. Calling this again rewrites the same file
    // with the same content, which lets a test use it just to get the path.
    static fs::path bundlePath() {
        const fs::path bundle = fs::path(std::getenv("HOME")) / "bundles" / "Host.app";
        fs::create_directories(bundle / "Contents");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the path is handed to createPlatform.
        std::ofstream(bundle / "Contents" / "Info.plist")
            << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key>)"
               R"(<string>org.example.host</string></dict></plist>)";
        return bundle;
    }

    // Members initialise in declaration order, and desktop refers into this object, so platform
    // has to stay declared first.
    std::unique_ptr<Platform> platform = createPlatform(bundlePath(), Choice::Automatic);
    // The result is dereferenced at once, so the fixture works only where the automatic choice
    // ends in the headless backend.
    Desktop& desktop = *headlessDesktop(*platform);
};

TEST_F(HeadlessPlatformTest, IsChosenUnderTheTestEnvironmentAndWiresItsFacilities) {
    EXPECT_EQ(platform->backendName(), "headless");
    // An address comparison: the screens facility is the Desktop itself, not a copy, so setScreens
    // shows up here directly. The cast gives the address of the Screens base within the Desktop.
    EXPECT_EQ(&platform->screens(), static_cast<Screens*>(&desktop));
    // The defaults file takes its name from the bundle identifier in the plist, not from Host.app.
    EXPECT_EQ(platform->userDefaults().file(),
              fs::path(std::getenv("XDG_CONFIG_HOME")) / "kestrune" / "org.example.host.plist");
    EXPECT_GE(platform->systemInfo().processorCount(), 1u);
    EXPECT_GT(platform->systemInfo().physicalMemory(), 64ull * 1024 * 1024);
    // The platform's log is the host's log while it lives.
    kestrune::log::write("a line through the host's log");
    EXPECT_TRUE(platform->systemLog().contains("a line through the host's log"));
}

TEST_F(HeadlessPlatformTest, DefaultScreenHasMenuBarAndDockOutsideItsVisibleFrame) {
    const auto screens = platform->screens().screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1440, 900}));
    // With y counted from the bottom, the Dock takes the lowest 70 points and the menu bar the
    // remaining 900 - (70 + 808) = 22 at the top.
    EXPECT_EQ(screens[0].visibleFrame, (Rect{0, 70, 1440, 808}));
}

TEST_F(HeadlessPlatformTest, ScreenObserversHearChangesUntilTheirHandleGoes) {
    int heard = 0;
    Handle observer = platform->screens().observeScreenParameters([&] { ++heard; });
    const std::vector<Screen> two{{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
    desktop.setScreens(two);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(platform->screens().screens(), two);
    // Releasing the handle unregisters the observer, so the next setScreens leaves the count at 1.
    observer.reset();
    desktop.setScreens(Desktop::defaultScreens());
    EXPECT_EQ(heard, 1);
}

TEST_F(HeadlessPlatformTest, InputStateIsWhatTheModelHolds) {
    desktop.setPointerLocation({10, 890});
    desktop.setModifierFlags(modifier::shift | modifier::command);
    desktop.setKeyDown(keycode::jisKana, true);
    desktop.setPressedMouseButtons(0b101);
    const InputState& input = platform->inputState();
    EXPECT_EQ(input.pointerLocation(), (Point{10, 890}));
    EXPECT_EQ(input.modifierFlags(), modifier::shift | modifier::command);
    EXPECT_TRUE(input.isKeyDown(keycode::jisKana));
    EXPECT_FALSE(input.isKeyDown(keycode::jisEisu));
    EXPECT_EQ(input.pressedMouseButtons(), 0b101u);
}

TEST_F(HeadlessPlatformTest, WorkspaceAlwaysHoldsTheHostAndOneActiveApplicationAtMost) {
    const RunningApplication host = platform->workspace().currentApplication();
    EXPECT_EQ(host.processIdentifier, ::getpid());
    EXPECT_EQ(host.bundleIdentifier, "org.example.host");
    EXPECT_EQ(host.localizedName, "Host");
    // The bundle is a directory, so its file URL ends in a slash.
    EXPECT_EQ(host.bundleURL, "file://" + bundlePath().string() + "/");
    // Nothing is active at first, not even the host.
    EXPECT_FALSE(platform->workspace().frontmostApplication());

    RunningApplication editor{"Editor", "org.example.editor", 4242, "/Applications/Editor.app", std::nullopt, true};
    // An application may lack a name and a bundle identifier; the process identifier is what
    // activateApplication finds it by.
    RunningApplication mail{std::nullopt, std::nullopt, 4343, std::nullopt, std::nullopt, false};
    desktop.setRunningApplications({editor, mail});
    // Two were given and the host is added in front of them, which makes three with the host at
    // index 0.
    ASSERT_EQ(platform->workspace().runningApplications().size(), 3u);
    EXPECT_EQ(platform->workspace().runningApplications()[0].processIdentifier, ::getpid());
    EXPECT_EQ(platform->workspace().frontmostApplication()->localizedName, "Editor");

    // Activating one application has to clear the flag on the former one. Editor was active, so
    // without that the count below would be 2.
    EXPECT_TRUE(desktop.activateApplication(4343));
    EXPECT_EQ(platform->workspace().frontmostApplication()->processIdentifier, 4343);
    int active = 0;
    for (const auto& app : platform->workspace().runningApplications()) active += app.active;
    EXPECT_EQ(active, 1);

    // An empty list removes the others but never the host. Process 4343 is then unknown, so
    // activating it returns false and no application is in front.
    desktop.setRunningApplications({});
    EXPECT_EQ(platform->workspace().runningApplications().size(), 1u);
    EXPECT_FALSE(desktop.activateApplication(4343));
    EXPECT_FALSE(platform->workspace().frontmostApplication());
}

TEST_F(HeadlessPlatformTest, PasteboardOffersWhatWasPutThereAndAServiceReplyReplacesIt) {
    Pasteboard& pasteboard = platform->pasteboard();
    desktop.setPasteboardFileNames({"/tmp", "/nowhere"});
    EXPECT_TRUE(pasteboard.offers(PasteboardType::FileNames));
    EXPECT_FALSE(pasteboard.offers(PasteboardType::PlainText));
    EXPECT_EQ(pasteboard.fileNames(), (std::vector<std::string>{"/tmp", "/nowhere"}));

    // Declaring types drops the old content at once, before any new value is written: the file
    // names are already gone on the next line. Afterwards setString accepts only a declared type,
    // so URL is refused.
    pasteboard.declareTypes({PasteboardType::PlainText});
    EXPECT_FALSE(pasteboard.fileNames());
    EXPECT_FALSE(pasteboard.setString("x", PasteboardType::URL));
    EXPECT_TRUE(pasteboard.setString("replacement", PasteboardType::PlainText));
    EXPECT_EQ(pasteboard.types(), std::vector<PasteboardType>{PasteboardType::PlainText});
    EXPECT_EQ(pasteboard.string(), "replacement");

    // Putting a URL on the pasteboard replaces everything there, including the plain text.
    desktop.setPasteboardURL("https://example.org/");
    EXPECT_EQ(pasteboard.url(), "https://example.org/");
    EXPECT_FALSE(pasteboard.string());
}

TEST_F(HeadlessPlatformTest, StatusItemRecordsItsLookAndGoesAwayWithItsObject) {
    EXPECT_FALSE(desktop.statusItem());
    EXPECT_FALSE(desktop.clickStatusItem());
    auto item = platform->statusBar().statusItemWithLength(squareStatusItemLength);
    TextStyle boldStyle;
    boldStyle.bold = true;
    const StyledText bold{{{"T", boldStyle}}};
    const Image image("/icons/a.png", std::make_shared<const std::string>("png"), {16, 16});
    const Image alternate("/icons/b.png", std::make_shared<const std::string>("png"), {16, 16});
    const auto menu = std::make_shared<Menu>();
    item->setTitle("T");
    item->setAttributedTitle(bold);
    item->setToolTip("tip");
    item->setImage(image);
    item->setAlternateImage(alternate);
    item->setMenu(menu);
    item->setHighlightMode(true);
    item->sendActionOn(mouseMask::leftMouseDown);
    // The third value is the length: -2 is what squareStatusItemLength left there, and setLength
    // below overwrites it with 24.
    const StatusItemLook expected{"T", "tip", -2, true, mouseMask::leftMouseDown, bold, image, alternate, menu};
    EXPECT_EQ(desktop.statusItem(), expected);
    item->setLength(24);
    EXPECT_EQ(desktop.statusItem()->length, 24);

    item.reset();
    EXPECT_FALSE(desktop.statusItem());
    // Comparing with a default look also requires the default length to equal
    // variableStatusItemLength.
    item = platform->statusBar().statusItemWithLength(variableStatusItemLength);
    EXPECT_EQ(desktop.statusItem(), StatusItemLook{});  // a re-created item starts blank
}

TEST_F(HeadlessPlatformTest, ClicksReachTheActionsAsTheMaskAndRightMouseDownSay) {
    // The click counts are running totals, so clicksAfterRightClick includes the left click before
    // it. In the second row the left click counts on both down and up, giving 2, and the right
    // click adds nothing. In the last row the left click gives 0, then the right click fires the
    // action on release and the callback on press, giving 1 and 1.
    struct Case {
        std::uint64_t mask;
        bool rightCallback;
        int clicksAfterClick, clicksAfterRightClick, rights;
    };
    const Case cases[] = {
        {0, true, 1, 1, 1},                                                           // default: left mouse up
        {mouseMask::leftMouseDown | mouseMask::leftMouseUp, true, 2, 2, 1},          // both edges
        {mouseMask::rightMouseDown, false, 0, 1, 0},                                 // the button's own handling
        {mouseMask::rightMouseDown, true, 0, 0, 1},                                  // replaced by the callback
        {mouseMask::rightMouseUp, true, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << c.mask << " callback " << c.rightCallback);
        auto item = platform->statusBar().statusItemWithLength(variableStatusItemLength);
        int clicks = 0, doubles = 0, rights = 0;
        StatusItemActions actions{[&] { ++clicks; }, [&] { ++doubles; }, nullptr};
        // Whether this callback is set changes the result for the same mask: with rightMouseDown
        // alone, the action runs only if there is no callback to take its place.
        if (c.rightCallback) actions.rightMouseDown = [&] { ++rights; };
        item->setActions(actions);
        item->sendActionOn(c.mask);
        EXPECT_TRUE(desktop.clickStatusItem());
        EXPECT_EQ(clicks, c.clicksAfterClick);
        EXPECT_TRUE(desktop.rightClickStatusItem());
        EXPECT_EQ(clicks, c.clicksAfterRightClick);
        EXPECT_EQ(rights, c.rights);
        EXPECT_EQ(doubles, 0);
        EXPECT_TRUE(desktop.doubleClickStatusItem());
        EXPECT_EQ(doubles, 1);
    }
}

TEST_F(HeadlessPlatformTest, AClickHandlerMayRemoveTheItem) {
    auto item = platform->statusBar().statusItemWithLength(variableStatusItemLength);
    // The handler destroys the item whose action is still running, so the click must not touch the
    // item after the call. It still reports true, because there was an item to click.
    item->setActions({[&] { item.reset(); }, nullptr, nullptr});
    EXPECT_TRUE(desktop.clickStatusItem());
    EXPECT_FALSE(item);
    EXPECT_FALSE(desktop.statusItem());
}

}  // namespace
}  // namespace kestrune::platform::headless
