// Context menus: where the position values put them on the screen under the pointer, the
// carrier window, and the pop-up at the menu-bar item.
#include <gtest/gtest.h>

#include "app/menu/ContextMenuPlacement.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

using platform::Point;
using platform::Rect;
using platform::OpenMenuKind;

// Each axis is read on its own: an empty value or a pointer word takes the pointer's coordinate,
// and a number is an offset from the screen's origin, so "100" gives 1440 + 100 = 1540. "center"
// means 0.4 of the width but half of the height, and the edge words keep 16 points of distance.
// Words are matched with their case, so "Center" and "centre" count as offset 0, as do overflowing
// numbers. Offsets are not clamped: -20 stays above the screen.
TEST(ContextMenuPlacement, ValuesReadAgainstTheScreenUnderThePointer) {
    const Rect screen{1440, 0, 1920, 1080};  // global coordinates
    const Point pointer{1500, 300};
    struct Case {
        const char* x;
        const char* y;
        Point expected;
    };
    const Case cases[] = {
        {"", "", pointer},
        {"cursor", "mouse", pointer},
        {"mouse", "cursor", pointer},
        {"center", "center", {1440 + 0.4 * 1920, 540}},
        {"left", "top", {1456, 16}},
        {"right", "bottom", {1440 + 1920 - 16, 1080 - 16}},
        {"100", "50", {1540, 50}},
        {" 12.5pt", "-20", {1452.5, -20}},
        {"Center", "Top", {1440, 0}},
        {"centre", "", {1440, 300}},
        {"1e999", "-1e999", {1440, 0}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.x) + " / " + each.y);
        EXPECT_EQ(menu::contextMenuLocation(each.x, each.y, pointer, screen), each.expected);
    }
}

// Both handlers write to the log, which lets the tests check the order of closing and choosing.
const char* const kMenuScript = R"JS(
function doInit() { return {}; }
function doMenuDidClose() { console.log("closed"); }
function doSelectMenuItem(title, tag) { console.log("chose " + title + " " + tag); }
)JS";

class ContextMenuTest : public HostFixture {
protected:
    void SetUp() override {
        startHost(kMenuScript);
        // A primary 1440 x 900 screen and a 1920 x 1080 one to its right, tops aligned.
        desktop().setScreens({{{0, 0, 1440, 900}, {0, 70, 1440, 808}}, {{1440, -180, 1920, 1080}, {1440, -180, 1920, 1080}}});
    }
    // Hands a record to the delegate as if a script handler had returned it.
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
    // The desktop measures y upwards from the bottom of the 900-point primary screen, while the
    // tests use y downwards from its top: global 300 becomes 600. shownAt applies the same flip
    // the other way.
    void pointAt(Point global) { desktop().setPointerLocation({global.x, 900 - global.y}); }
    // The open context menu's corner in global coordinates.
    std::optional<Point> shownAt() {
        // Polls for up to two seconds because a context menu opens after a delay. A menu that is
        // already open satisfies this at once, so close the old one before asking for the next.
        if (!runUntil([&] { return desktop().openMenu().has_value(); }, 2)) return std::nullopt;
        const auto open = *desktop().openMenu();
        EXPECT_EQ(open.kind, OpenMenuKind::contextMenu);
        return Point{open.location.x, 900 - open.location.y};
    }
};

TEST_F(ContextMenuTest, OpensAfterATenthOfASecondOnTheScreenUnderThePointer) {
    pointAt({1500, 300});
    apply(record({{"contextMenuItemList", list({text("---contextMenuPositionX center"),
                                                text("---contextMenuPositionY center"), text("Copy")})}}));
    EXPECT_FALSE(desktop().openMenu());  // not at once
    EXPECT_EQ(shownAt(), (Point{1440 + 0.4 * 1920, 540}));
    EXPECT_EQ(desktop().carrierWindowCount(), 1);
    // The position entries are read out of the list and do not become items, so "Copy" comes
    // first.
    EXPECT_EQ(desktop().openMenu()->menu->items[0]->title, "Copy");
}

TEST_F(ContextMenuTest, WithoutPositionValuesItOpensAtThePointer) {
    pointAt({200, 150});
    apply(record({{"contextMenuItemList", list({text("Copy")})}}));
    EXPECT_EQ(shownAt(), (Point{200, 150}));
}

// The point lies left of and above both screens. The expected corner, (1424, 884), is measured
// from the far edges of the primary screen.
TEST_F(ContextMenuTest, APointerOnNoScreenOpensItOnThePrimaryScreen) {
    pointAt({-500, -500});
    apply(record({{"contextMenuItemList", list({text("---contextMenuPositionX right"),
                                                text("---contextMenuPositionY bottom"), text("Copy")})}}));
    EXPECT_EQ(shownAt(), (Point{1440 - 16, 900 - 16}));
}

// The list is sent twice. The first build records left and top, the menu-bar build in between
// clears them, and the second request reuses the cached menu without reading its entries again. It
// therefore opens at the pointer instead of at (1456, 16).
TEST_F(ContextMenuTest, AMenuFromTheCacheUsesThePositionValuesOfTheLastBuild) {
    pointAt({1500, 300});
    const Descriptor atLeft = list({text("---contextMenuPositionX left"), text("---contextMenuPositionY top"), text("A")});
    apply(record({{"contextMenuItemList", atLeft}}));
    ASSERT_TRUE(shownAt());
    // Without this, shownAt below would report the first menu again.
    ASSERT_TRUE(desktop().closeMenu());
    apply(record({{"menuItemList", list({text("B")})}}));  // a build without position values
    apply(record({{"contextMenuItemList", atLeft}}));
    EXPECT_EQ(shownAt(), (Point{1500, 300}));
}

TEST_F(ContextMenuTest, ClosingAnyBuiltMenuReleasesTheCarrierAndReportsTheClosing) {
    apply(record({{"contextMenuItemList", list({text("Copy"), text("---tag 4")})}}));
    ASSERT_TRUE(shownAt());
    std::string reason;
    ASSERT_TRUE(desktop().chooseMenuItem({std::string("Copy")}, reason)) << reason;
    EXPECT_EQ(desktop().carrierWindowCount(), 0);
    EXPECT_FALSE(desktop().openMenu());
    // Both searches run over this one copy of the log, so the two iterators can be compared to
    // tell which line came first.
    const std::vector<std::string> lines = logLines();
    const auto closed = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.find("closed") != l.npos; });
    const auto chose = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.find("chose Copy 4") != l.npos; });
    ASSERT_NE(closed, lines.end());
    ASSERT_NE(chose, lines.end());
    EXPECT_LT(closed, chose);  // the menu closes before the item's action runs

    // A carrier left over from a context menu goes with the closing of the pop-up menu.
    delegate().contextMenuWindow = delegate().platform().contextMenus().createCarrierWindow();
    apply(record({{"popUpMenuItemList", list({text("Pop")})}}));
    // No waiting here: unlike a context menu, the pop-up is open as soon as the record has been
    // handled.
    ASSERT_TRUE(desktop().openMenu());
    EXPECT_EQ(desktop().openMenu()->kind, OpenMenuKind::popUpMenu);
    EXPECT_EQ(desktop().carrierWindowCount(), 1);
    clearLog();
    EXPECT_TRUE(desktop().closeMenu());
    EXPECT_EQ(desktop().carrierWindowCount(), 0);
    EXPECT_TRUE(logged("closed"));
}

// The new menu gets its own carrier before the old menu's closing is reported as finished
// business, so the closing must not take the new carrier along. One carrier at the end means the
// lingering one is gone and the current one is kept.
TEST_F(ContextMenuTest, AContextMenuOverAnOpenMenuClosesThatOneAndKeepsItsOwnCarrier) {
    apply(record({{"menuItemList", list({text("Own")})}}));
    ASSERT_TRUE(desktop().clickStatusItem());
    clearLog();
    delegate().contextMenuWindow = delegate().platform().contextMenus().createCarrierWindow();  // a lingering one
    apply(record({{"contextMenuItemList", list({text("Copy")})}}));
    // The status item's menu is already open, so the wait has to look at the kind as well.
    ASSERT_TRUE(runUntil([&] { return desktop().openMenu() && desktop().openMenu()->kind == OpenMenuKind::contextMenu; }, 2));
    EXPECT_EQ(loggedCount("closed"), 1u);  // the item's own menu
    EXPECT_EQ(desktop().carrierWindowCount(), 1);
    EXPECT_TRUE(delegate().contextMenuWindow);

    // Two requests within the delay are both shown, the later over the earlier.
    ASSERT_TRUE(desktop().closeMenu());
    clearLog();
    apply(record({{"contextMenuItemList", list({text("First")})}}));
    apply(record({{"contextMenuItemList", list({text("Second")})}}));
    // The pending list empties once both delayed requests have been shown, so the second menu is
    // in place afterwards.
    ASSERT_TRUE(runUntil([&] { return delegate().pendingContextMenus.empty(); }, 2));
    EXPECT_EQ(desktop().openMenu()->menu->items[0]->title, "Second");
    EXPECT_EQ(loggedCount("closed"), 1u);  // the first, closed by the second
    EXPECT_EQ(desktop().carrierWindowCount(), 1);
}

TEST_F(ContextMenuTest, EmptyPopUpAndContextListsChangeNothing) {
    apply(record({{"popUpMenuItemList", list({})}, {"contextMenuItemList", list({})}}));
    // 0.3 seconds is well past the opening delay of a tenth of a second, so a menu that was going
    // to open would have done so.
    EXPECT_FALSE(runUntil([&] { return desktop().openMenu().has_value(); }, 0.3));
    EXPECT_FALSE(desktop().statusItem());
}

}  // namespace
}  // namespace kestrune::testing
