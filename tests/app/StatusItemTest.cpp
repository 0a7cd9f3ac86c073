// The menu-bar item: made on demand, its length, title and tool tip, removal, and its click events.
#include <gtest/gtest.h>

#include "Library/value/Description.h"
#include "platform/api/StatusBar.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

TEST(MenuBarItemLength, ReadsNoneTextAndNumbers) {
    // Words are matched without regard to case: "square" gives -2 and "variable" -1. Other text is
    // read for a leading number, so " 30 points" gives 30 and "wide" gives 0. Fractions are cut
    // off, as 12.9 becomes 12, and both an absent and a missing value mean variable length.
    const std::pair<std::optional<Value>, double> cases[] = {
        {std::nullopt, -1},
        {Value("SqUaRe"), -2},
        {Value("Variable"), -1},
        {Value("24"), 24},
        {Value(" 30 points"), 30},
        {Value("wide"), 0},
        {Value::int32(40), 40},
        {Value::float64(12.9), 12},
        {Value::missingValue(), -1},
    };
    for (const auto& [value, points] : cases) {
        SCOPED_TRACE(value ? describe(*value) : "none");
        // A null pointer stands for a record without the length key.
        EXPECT_EQ(TarnwickAppDelegate::getMenuBarItemLength(value ? &*value : nullptr), points);
    }
}

// An empty record from doInit leaves the desktop without an item, so each test decides when the
// first one appears.
const char* const kClickScript = R"JS(
function doInit() { return {}; }
function doClickMenuBarItem() { console.log("click"); }
function doDoubleClickMenuBarItem() { console.log("double click"); }
function doRightClickMenuBarItem() { console.log("right click"); }
)JS";

class StatusItemTest : public HostFixture {
protected:
    void SetUp() override { startHost(kClickScript); }
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
    // Returns a copy of the present look, so it has to be called again after each record or click.
    std::optional<platform::StatusItemLook> look() { return desktop().statusItem(); }
};

TEST_F(StatusItemTest, TheItemAppearsWithTheFirstKeyThatNeedsItAtTheRecordsLength) {
    EXPECT_FALSE(look());
    // A length alone does not create the item, and it is not remembered for later either: the next
    // record has to give it again.
    apply(record({{"menuBarItemLength", text("SQUARE")}}));
    EXPECT_FALSE(look());

    apply(record({{"menuBarItemLength", text("SQUARE")}, {"menuBarItemTitle", text("T")}, {"menuBarItemToolTip", text("tip")}}));
    ASSERT_TRUE(look());
    EXPECT_EQ(look()->length, platform::squareStatusItemLength);
    EXPECT_EQ(look()->title, "T");
    EXPECT_EQ(look()->toolTip, "tip");
    EXPECT_TRUE(look()->highlightMode);
}

TEST_F(StatusItemTest, WithoutALengthTheItemIsVariableAndTextGivesPoints) {
    apply(record({{"menuBarItemTitle", text("a")}}));
    EXPECT_EQ(look()->length, platform::variableStatusItemLength);
    // The item is removed first because the length key is read when an item is made, not while one
    // exists.
    apply(record({{"removeMenuBarItem", integer(1)}}));
    apply(record({{"menuBarItemLength", text("24")}, {"menuBarItemTitle", text("a")}}));
    EXPECT_EQ(look()->length, 24);
}

TEST_F(StatusItemTest, OnlyTheMisspelledLengthKeyResizesAnExistingItem) {
    apply(record({{"menubaritelength", integer(50)}}));
    EXPECT_FALSE(look());

    apply(record({{"menuBarItemTitle", text("a")}}));
    // The item exists by now, so the correctly spelled length of 30 is ignored. The title "b"
    // comes along to show the usual case of a record that updates an existing item.
    apply(record({{"menuBarItemLength", integer(30)}, {"menuBarItemTitle", text("b")}}));
    EXPECT_EQ(look()->length, platform::variableStatusItemLength);
    apply(record({{"menuBarIteLength", text("square")}}));
    EXPECT_EQ(look()->length, platform::squareStatusItemLength);
}

TEST_F(StatusItemTest, ARemovedItemComesBackBlankWithJustWhatTheNextRecordSets) {
    // Both values are set away from their defaults, so the checks after the removal can tell a
    // blank item from one that kept its old title or its length of 40.
    apply(record({{"menuBarItemTitle", text("old")}, {"menuBarItemLength", integer(40)}}));
    apply(record({{"removeMenuBarItem", integer(1)}}));
    EXPECT_FALSE(look());
    apply(record({{"removeMenuBarItem", integer(1)}}));  // nothing left to remove

    apply(record({{"menuBarItemToolTip", text("only this")}}));
    ASSERT_TRUE(look());
    EXPECT_EQ(look()->title, "");
    EXPECT_EQ(look()->toolTip, "only this");
    EXPECT_EQ(look()->length, platform::variableStatusItemLength);
}

TEST_F(StatusItemTest, RemovalComesBeforeTheTitleInTheSameRecord) {
    apply(record({{"menuBarItemTitle", text("old")}}));
    // The title stands first in the record, yet the removal is carried out before it. In the
    // written order, the new item would be gone at the end.
    apply(record({{"menuBarItemTitle", text("new")}, {"removeMenuBarItem", integer(1)}}));
    ASSERT_TRUE(look());
    EXPECT_EQ(look()->title, "new");
}

TEST_F(StatusItemTest, TheSendActionMaskReachesOnlyANewItem) {
    apply(record({{"menuBarItemTitle", text("a")}}));
    // The mask is stored for the next item made; the one on show keeps its 0. Removing and making
    // the item in one record is enough to bring the stored mask into use.
    apply(record({{"sendActionOn", list({text("LeftMouseDown")})}}));
    EXPECT_EQ(look()->sendActionOnMask, 0u);
    apply(record({{"removeMenuBarItem", integer(1)}, {"menuBarItemTitle", text("a")}}));
    EXPECT_EQ(look()->sendActionOnMask, platform::mouseMask::leftMouseDown);
}

TEST_F(StatusItemTest, ClicksRaiseTheirEvents) {
    // Without an item there is nothing to click, and the call reports false.
    EXPECT_FALSE(desktop().clickStatusItem());
    apply(record({{"menuBarItemTitle", text("a")}}));
    desktop().clickStatusItem();
    EXPECT_EQ(loggedCount("click"), 1u);
    // The log is searched for parts of lines, so "click" would also match "double click". Clearing
    // it keeps the counts apart.
    clearLog();
    desktop().doubleClickStatusItem();
    EXPECT_EQ(loggedCount("double click"), 1u);
    desktop().rightClickStatusItem();
    EXPECT_EQ(loggedCount("right click"), 1u);
}

TEST_F(StatusItemTest, AClickHandlerMayRemoveTheItemItClicked) {
    // The handler's returned record takes the item away while its click is still being handled, so
    // the click code must not rely on the item once the script has run.
    bundle().replaceScript("function doClickMenuBarItem() { return {removeMenuBarItem: true}; }");
    apply(record({{"menuBarItemTitle", text("a")}}));
    desktop().clickStatusItem();
    EXPECT_FALSE(look());
}

TEST_F(StatusItemTest, TheEventListGatesClicks) {
    apply(record({{"menuBarItemTitle", text("a")}, {"eventList", list({text("rightclickmenubaritem")})}}));
    desktop().clickStatusItem();
    desktop().rightClickStatusItem();
    EXPECT_FALSE(logged("double click"));
    // The one match is the "right click" line, which contains "click". A left click that got past
    // the event list would make it two.
    EXPECT_EQ(loggedCount("click"), 1u);
    EXPECT_TRUE(logged("right click"));
}

}  // namespace
}  // namespace kestrune::testing
