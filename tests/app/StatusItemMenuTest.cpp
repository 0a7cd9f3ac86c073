// The menu-bar item's menu: clicks open it, choices and closings reach the script, and the
// launch-at-login item switches the autostart entry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using platform::MenuItemState;
using platform::headless::MenuPathStep;
using platform::OpenMenuKind;

// Entries starting with "---" shape the menu instead of adding a titled item: a tag or
// "---disable" applies to the item before it. The top level is therefore Open at 0, a separator at
// 1 and Tools at 2, with Convert at 0 and Off at 1 in the submenu. The selection handler logs the
// type of its fourth argument, so a test can see that an object arrived without depending on its
// contents.
const char* const kMenuScript = R"JS(
function doInit() {
    return {menuItemList: ["Open", "---tag 7", "---separatorItem", "Tools", "---submenu", "Convert", "---tag 2",
                           "Off", "---disable", "---end submenu"]};
}
function doClickMenuBarItem() { console.log("click"); }
function doMenuDidClose() { console.log("closed"); }
function doSelectMenuItem(title, tag, front, host) { console.log("chose " + title + " " + tag + " " + typeof host); }
)JS";

class StatusItemMenuTest : public HostFixture {
protected:
    void SetUp() override { startHost(kMenuScript); }
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
    // Returns an empty text when the choice succeeded and the desktop's reason otherwise, so one
    // comparison checks both. A step is either a title or a zero-based position, and further steps
    // lead into submenus.
    std::string choose(std::vector<MenuPathStep> path) {
        std::string reason;
        return desktop().chooseMenuItem(path, reason) ? "" : reason;
    }
    // The file is named after the bundle identifier, which is how a foreign file can end up under
    // the same name.
    fs::path autostartEntry() {
        return fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / (bundle().bundleIdentifier() + ".desktop");
    }
};

// The same click has two outcomes, depending on whether the item has a menu at that moment. The
// menu is closed before the record removes it, so the second half starts with nothing open.
TEST_F(StatusItemMenuTest, AClickOpensTheMenuInsteadOfRaisingTheClickEvent) {
    ASSERT_TRUE(desktop().statusItem()->menu);
    ASSERT_TRUE(desktop().clickStatusItem());
    EXPECT_FALSE(logged("click"));
    ASSERT_TRUE(desktop().openMenu());
    EXPECT_EQ(desktop().openMenu()->kind, OpenMenuKind::statusItemMenu);
    EXPECT_EQ(desktop().openMenu()->menu, desktop().statusItem()->menu);
    EXPECT_TRUE(desktop().closeMenu());
    EXPECT_TRUE(logged("closed"));

    apply(record({{"menuItemList", list({})}}));  // an empty list removes the menu
    EXPECT_FALSE(desktop().statusItem()->menu);
    desktop().clickStatusItem();
    EXPECT_TRUE(logged("click"));
}

// As a tray host shows it: the open menu follows the record, and the choice comes from the new one.
TEST_F(StatusItemMenuTest, AMenuReplacedWhileOpenStaysOpenWithTheNewItems) {
    // The menu has to be open before the record arrives; otherwise the test would only show that
    // the next click opens the new menu.
    ASSERT_TRUE(desktop().clickStatusItem());
    apply(record({{"menuItemList", list({text("Fresh"), text("Newer"), text("---tag 3")})}}));
    ASSERT_TRUE(desktop().openMenu());
    EXPECT_EQ(desktop().openMenu()->kind, OpenMenuKind::statusItemMenu);
    EXPECT_EQ(desktop().openMenu()->menu, desktop().statusItem()->menu);
    EXPECT_EQ(desktop().openMenu()->menu->items[1]->title, "Newer");
    // "Open" belonged to the replaced menu. The failed choice leaves the new menu usable for the
    // next one, which then closes it.
    EXPECT_EQ(choose({std::string("Open")}), "no item at \"Open\"");
    EXPECT_EQ(choose({std::string("Newer")}), "");
    EXPECT_TRUE(logged("chose Newer 3"));
    EXPECT_FALSE(desktop().openMenu());

    // A pop-up menu open over the item is not the item's menu: a record leaves it as it is.
    auto popUp = std::make_shared<platform::Menu>();
    popUp->addItem(std::make_shared<platform::MenuItem>("Pop"));
    // Opened through the item but with a menu of its own, so the open menu and the item's menu are
    // different objects. The record replaces just the latter.
    delegate().statusItem->popUpStatusItemMenu(popUp);
    apply(record({{"menuItemList", list({text("Other")})}}));
    EXPECT_EQ(desktop().openMenu()->menu, popUp);
}

TEST_F(StatusItemMenuTest, ARightClickOnAnItemWithAMenuRaisesItsEventAndOpensNothing) {
    const char* const script = "function doRightClickMenuBarItem() { console.log('right click'); }";
    // The handler is appended to the menu script, so that script's own handlers stay defined
    // beside it.
    bundle().replaceScript(std::string(kMenuScript) + script);
    ASSERT_TRUE(desktop().rightClickStatusItem());
    EXPECT_TRUE(logged("right click"));
    EXPECT_FALSE(desktop().openMenu());
}

TEST_F(StatusItemMenuTest, ClosingTheItemsOwnMenuReleasesALingeringCarrier) {
    // The carrier window is planted by hand and has no open context menu of its own. Closing the
    // status item's menu must both clear the delegate's pointer and bring the desktop's window
    // count back to 0.
    delegate().contextMenuWindow = delegate().platform().contextMenus().createCarrierWindow();
    ASSERT_TRUE(desktop().clickStatusItem());
    ASSERT_TRUE(desktop().closeMenu());
    EXPECT_FALSE(delegate().contextMenuWindow);
    EXPECT_EQ(desktop().carrierWindowCount(), 0);
}

TEST_F(StatusItemMenuTest, AStyledItemReportsItsPlainTitle) {
    // The HTML entry changes how the item before it looks, not what it is called: the path and the
    // script both still use "Plain", and the tag set earlier is kept.
    apply(record({{"menuItemList", list({text("Plain"), text("---tag 3"), text("---html <b>Shown</b>")})}}));
    EXPECT_EQ(choose({std::string("Plain")}), "");
    EXPECT_TRUE(logged("chose Plain 3 object"));
}

TEST_F(StatusItemMenuTest, AChoiceReportsTitleAndTagThenTheInformationRecords) {
    // No click comes first: a choice by path works on a menu that is not open, and the script
    // still hears of a closing.
    EXPECT_EQ(choose({std::string("Open")}), "");
    EXPECT_TRUE(logged("chose Open 7 object"));
    EXPECT_TRUE(logged("closed"));
    clearLog();
    // Position 2 is Tools, since Open is 0 and the separator 1. Position 0 in its submenu is
    // Convert, with tag 2.
    EXPECT_EQ(choose({std::size_t(2), std::size_t(0)}), "");  // separators count
    EXPECT_TRUE(logged("chose Convert 2 object"));
    EXPECT_FALSE(desktop().openMenu());
}

TEST_F(StatusItemMenuTest, APathThatNamesNoEnabledItemChangesNothing) {
    // Each row stops at a different check. The separator at position 1 counts as a place but
    // cannot be chosen, an item with a submenu is no choice by itself, and a path cannot go on
    // below an item without one.
    const std::pair<std::vector<MenuPathStep>, const char*> cases[] = {
        {{std::string("Nothing")}, "no item at \"Nothing\""},
        {{std::size_t(1)}, "no item at position 1"},
        {{std::string("Tools"), std::string("Off")}, "the item at \"Off\" is disabled"},
        {{std::string("Tools")}, "the item at \"Tools\" opens a submenu"},
        {{std::string("Open"), std::string("X")}, "the item at \"Open\" has no submenu"},
        {{}, "the path names no item"},
    };
    // Clears what earlier steps logged, so the checks below see just what the failed choices
    // caused, which must be nothing.
    clearLog();
    for (const auto& [path, reason] : cases) EXPECT_EQ(choose(path), reason);
    EXPECT_FALSE(desktop().openMenu());
    EXPECT_FALSE(logged("closed"));
    EXPECT_FALSE(logged("chose"));
}

TEST_F(StatusItemMenuTest, TheLaunchAtLoginItemAddsAndRemovesTheAutostartEntry) {
    apply(record({{"autoAddLaunchAutomaticallyOnLoginMenuItem", integer(1)}, {"menuItemList", list({text("Other")})}}));
    // This reference points into the present menu's item list, so it is used only until the next
    // record replaces that menu. Later checks fetch the last item anew.
    const auto& item = desktop().statusItem()->menu->items.back();
    ASSERT_EQ(item->title, "Launch Automatically On Login");
    EXPECT_EQ(item->state, MenuItemState::off);

    // Choosing the item writes the file and switches the state of the existing menu item in place,
    // without a new record.
    EXPECT_EQ(choose({std::string("Launch Automatically On Login")}), "");
    EXPECT_EQ(item->state, MenuItemState::on);
    std::ifstream in(autostartEntry());
    std::stringstream entry;
    entry << in.rdbuf();
    // The entry carries the path of the bundle it starts; the foreign entry in the next test has
    // no such line.
    EXPECT_NE(entry.str().find("X-Kestrune-Bundle=" + bundle().path().string()), std::string::npos) << entry.str();
    EXPECT_TRUE(delegate().isLaunchAutomaticallyOnLogin());
    EXPECT_TRUE(logged("closed"));

    // A menu built now reads the entry.
    apply(record({{"menuItemList", list({text("Another")})}}));
    // This record names only the item list, yet the launch item is still added at the end: the
    // setting from the first record stays in force.
    EXPECT_EQ(desktop().statusItem()->menu->items.back()->state, MenuItemState::on);

    // The second choice takes the file away and turns the new menu's item off again.
    EXPECT_EQ(choose({std::string("Launch Automatically On Login")}), "");
    EXPECT_FALSE(fs::exists(autostartEntry()));
    EXPECT_FALSE(delegate().isLaunchAutomaticallyOnLogin());
    EXPECT_EQ(desktop().statusItem()->menu->items.back()->state, MenuItemState::off);
}

TEST_F(StatusItemMenuTest, AForeignAutostartEntryOfTheSameNameIsLeftAlone) {
    fs::create_directories(autostartEntry().parent_path());
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    std::ofstream(autostartEntry()) << foreign;
    apply(record({{"autoAddLaunchAutomaticallyOnLoginMenuItem", integer(1)}, {"menuItemList", list({text("Other")})}}));
    // A file of the right name is not enough for the item to show as on.
    EXPECT_EQ(desktop().statusItem()->menu->items.back()->state, MenuItemState::off);
    // Two choices cover both directions of the switch, since one would write the file and the
    // other delete it. Each choice itself succeeds, while the file must keep its exact text.
    for (int choice = 0; choice < 2; ++choice) EXPECT_EQ(choose({std::string("Launch Automatically On Login")}), "");
    std::ifstream in(autostartEntry());
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), foreign);
    EXPECT_TRUE(logged("belongs to another program"));
}

TEST_F(StatusItemMenuTest, TheQuitItemQuits) {
    apply(record({{"autoAddQuitMenuItem", integer(1)}, {"menuItemList", list({text("Other")})}}));
    // Quitting shows up as a request on the delegate, so the test can go on and check it after the
    // choice.
    EXPECT_EQ(choose({std::string("Quit")}), "");
    EXPECT_TRUE(delegate().isTerminationRequested());
}

}  // namespace
}  // namespace kestrune::testing
