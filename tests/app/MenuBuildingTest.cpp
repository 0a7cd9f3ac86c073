// The menu description language: directives in their order, the current item, images and their
// limits, styled titles, the cache and the standard items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/HostFixture.h"
#include "support/ImageFixtures.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using platform::Menu;
using platform::MenuItem;
using platform::MenuItemState;

// One line per item, submenu items indented: "title|tag=3|on|disabled|styled|image=WxH", and
// "---" for a separator.
void outline(const Menu& menu, const std::string& indent, std::string& out) {
    // The line break goes in front of an item once out holds text, so the outline gets no break at
    // its end. Recursive calls share out, which is why a submenu's first item also starts on a
    // line of its own.
    for (const auto& item : menu.items) {
        if (!out.empty()) out += "\n";
        out += indent;
        // Skipping the rest here means that a tag, state or disabled flag on a separator would not
        // show in the outline.
        if (item->isSeparatorItem()) {
            out += "---";
            continue;
        }
        out += item->title;
        // Attributes with their default value are left out. An expected "A" therefore also asserts
        // tag 0, state off, enabled, no styled title, no image and no submenu items.
        if (item->tag != 0) out += "|tag=" + std::to_string(item->tag);
        if (item->state == MenuItemState::on) out += "|on";
        if (item->state == MenuItemState::mixed) out += "|mixed";
        if (!item->enabled) out += "|disabled";
        if (item->attributedTitle) out += "|styled";
        // The casts cut off fractions, so a width of 10.9 would print as 10.
        if (item->image)
            out += "|image=" + std::to_string(int(item->image->size().width)) + "x" +
                   std::to_string(int(item->image->size().height));
        // Submenu items follow their parent's line directly, two spaces deeper. A submenu without
        // items adds nothing, so the outline can't tell it from no submenu.
        if (item->submenu) outline(*item->submenu, indent + "  ", out);
    }
}

std::string outline(const Menu& menu) {
    std::string out;
    outline(menu, "", out);
    return out;
}

// Several cases pass c_str() of a temporary string, which is gone once the table is built, so the
// list must hold the text itself and not the pointer.
List lines(std::initializer_list<const char*> texts) {
    List list;
    for (const char* text : texts) list.emplace_back(text);
    return list;
}

// Tests reach the menu builder by two routes: built() takes menuWithArray with an empty target and
// compares text, while forType() takes menuFromMenuRawTextArray with a menu type, the route on
// which the cache and the standard items are checked.
class MenuBuildingTest : public HostFixture {
protected:
    // doInit returns an empty record, so the script contributes no settings and a test that needs
    // some applies them itself.
    void SetUp() override { startHost("function doInit() { return {}; }"); }

    std::string built(const List& menuLines) {
        return outline(*delegate().menuWithArray(menuLines, {}));
    }
    // Hands back the shared pointer and not an outline, because the cache tests compare whether
    // two calls gave the very same menu.
    std::shared_ptr<Menu> forType(const List& menuLines, const std::string& type) {
        return delegate().menuFromMenuRawTextArray(menuLines, type);
    }
    // HOME has to be set, since a path can't be made from a null pointer. Files written here are
    // the ones that "~/" in an image line finds.
    fs::path home() const { return std::getenv("HOME"); }
};

// A directive acts on the item made last, even if a submenu was opened or closed in between: after
// P, a submenu with C and its end, "---disable" hits C and leaves P enabled.
TEST_F(MenuBuildingTest, DirectivesActOnTheItemMadeLastInTheirOrder) {
    struct Case {
        const char* name;
        List menuLines;
        const char* expected;
    };
    // In the case with two submenus on P, the second replaces the first on P and takes X. Its end
    // leads back to the first, which now hangs from nothing, so Y, its tag and its disabling
    // vanish from the outline. Among the states, "On" and "on " match nothing and leave the item
    // off, while "mixed" and "-1" give mixed and "on", "true" and "1" give on.
    const Case cases[] = {
        {"a separator never becomes the current item", lines({"Item", "---tag 3", "---separatorItem", "---disable"}),
         "Item|tag=3|disabled\n---"},
        {"closing a submenu keeps its last item current", lines({"P", "---submenu", "C", "---end submenu", "---disable"}),
         "P\n  C|disabled"},
        {"a submenu before any item hangs from nothing", lines({"---submenu", "X", "---end submenu", "Y"}), "Y"},
        {"its last item stays current after it closes",
         lines({"---submenu", "X", "---end submenu", "---disable", "---tag 2", "---submenu", "Z", "---end submenu", "Y"}), "Y"},
        {"a second submenu on one item leaves the first hanging from nothing",
         lines({"P", "---submenu", "---submenu", "X", "---end submenu", "Y", "---end submenu", "---tag 1", "---disable"}),
         "P\n  X"},
        {"nested submenus", lines({"A", "---submenu", "B", "---submenu", "C", "---end submenu", "D", "---end submenu", "E"}),
         "A\n  B\n    C\n  D\nE"},
        {"more closings than openings leave the root", lines({"A", "---end submenu", "---end submenu", "B"}), "A\nB"},
        {"states: exact values only",
         lines({"A", "---state on", "B", "---state On", "C", "---state on ", "D", "---state off", "E", "---state mixed",
                "F", "---state -1", "G", "---state true", "H", "---state 1"}),
         "A|on\nB\nC\nD\nE|mixed\nF|mixed\nG|on\nH|on"},
        {"a title directive makes any title", lines({"---title ---submenu", "---bogus word"}), "---submenu\n---bogus word"},
        {"a directive without its value is an item", lines({"---tag", "---tag "}), "---tag\n---tag "},
        {"the font size is consumed", lines({"---fontSize 14"}), ""},
        {"item directives before any item do nothing", lines({"---disable", "---tag 5", "---state on", "A"}), "A"},
        {"a value ends at the first line break", lines({"A", "---tag 7\n8"}), "A|tag=7"},
        {"tags read the leading integer", lines({"A", "---tag  -12px", "B", "---tag x"}), "A|tag=-12\nB"},
        {"titles may hold line breaks", lines({"---title a\nb", "x\ny"}), "a\nb\nx\ny"},
        {"position directives make no item", lines({"---contextMenuPositionX 10", "---contextMenuPositionY top", "A"}), "A"},
    };
    // One host serves the whole table, and each case builds its own menu. The trace names the
    // failing case, and the remaining ones still run.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(built(each.menuLines), each.expected);
    }
}

// "Level 0" sits one submenu deep and "Level 99" a hundred deep. The next 50 openings are refused,
// so "Level 100" to "Level 149" join "Level 99" in the same menu: 51 items.
TEST_F(MenuBuildingTest, SubmenusDeeperThanAHundredLevelsFillTheDeepestOne) {
    List menuLines{Value("Top")};
    for (int level = 0; level < 150; ++level) {
        menuLines.emplace_back("---submenu");
        menuLines.emplace_back("Level " + std::to_string(level));
    }
    // Surplus closings stay at the root, so 150 of them lead back there whether or not refused
    // openings are counted, and "Last" lands beside "Top".
    for (int level = 0; level < 150; ++level) menuLines.emplace_back("---end submenu");
    menuLines.emplace_back("Last");
    auto menu = delegate().menuWithArray(menuLines, {});
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_EQ(menu->items[1]->title, "Last");
    int depth = 0;
    // A plain pointer is enough for the walk, because menu owns the whole chain. Each level holds
    // at least one item, which front() needs.
    const Menu* deepest = menu.get();
    while (deepest->items.front()->submenu) {
        deepest = deepest->items.front()->submenu.get();
        ++depth;
    }
    EXPECT_EQ(depth, 100);
    EXPECT_EQ(deepest->items.size(), 51u);  // levels 99 to 149
    // The 50 refused openings share one log entry.
    EXPECT_EQ(loggedCount("submenus nested deeper than 100 levels"), 1u);
}

TEST_F(MenuBuildingTest, LongHTMLAndTitleLinesKeepTheirMeaning) {
    const std::string longText(300000, 'x');
    // The HTML line restyles "Item" and makes no item of its own, so three lines give two items.
    // The title keeps the text after its line break, even at this length.
    auto menu = delegate().menuWithArray(
        List{Value("Item"), Value("---html <b>" + longText + "</b>"), Value("---title " + longText + "\nmore")}, {});
    ASSERT_EQ(menu->items.size(), 2u);
    ASSERT_TRUE(menu->items[0]->attributedTitle);
    EXPECT_EQ(menu->items[0]->attributedTitle->plainText(), longText);
    EXPECT_EQ(menu->items[1]->title, longText + "\nmore");
}

TEST_F(MenuBuildingTest, AnImageThatCannotBeLoadedIsLoggedOnceHoweverOftenTheMenuIsBuilt) {
    // The differing first line gives each menu its own cache key. With equal lines the second and
    // third call could be answered from the cache, and a single log entry would prove nothing.
    for (const char* counter : {"1", "2", "3"}) forType(lines({counter, "---image ~/nowhere/missing.png"}), "Menu");
    EXPECT_EQ(loggedCount("missing.png"), 1u);
}

TEST_F(MenuBuildingTest, LinesThatAreNotTextArePassedOver) {
    // The number makes no item, and the nested list is neither flattened into the menu nor taken
    // for a submenu.
    List menuLines{Value(Number::int32(5)), Value("A"), Value(List{Value("B")})};
    EXPECT_EQ(built(menuLines), "A");
}

TEST_F(MenuBuildingTest, ItemsSendTheActionAndOnlyTheRootHasTheClosingCall) {
    std::vector<std::string> chosen;
    int closings = 0;
    // Both callbacks capture locals by reference. The locals are declared before the menu and so
    // outlive it.
    const TarnwickAppDelegate::MenuTarget target{[&](MenuItem& item) { chosen.push_back(item.title); },
                                                 [&](Menu&) { ++closings; }};
    auto menu = delegate().menuWithArray(lines({"P", "---submenu", "C"}), target);
    EXPECT_FALSE(menu->autoenablesItems);
    ASSERT_TRUE(menu->didClose);
    // Only the root carries the closing call, so closing a submenu doesn't count as closing the
    // menu.
    EXPECT_FALSE(menu->items[0]->submenu->didClose);
    EXPECT_FALSE(menu->items[0]->submenu->autoenablesItems);
    // The action gets the item itself as its argument. That "C" arrives shows that submenu items
    // are wired to the same target as those in the root.
    menu->items[0]->submenu->items[0]->action(*menu->items[0]->submenu->items[0]);
    menu->didClose(*menu);
    EXPECT_EQ(chosen, std::vector<std::string>{"C"});
    EXPECT_EQ(closings, 1);
}

TEST_F(MenuBuildingTest, ImageLimitsAboveTheImageLineApplyAndNeverEnlarge) {
    writePNG(home() / "tall.png", 32, 64);
    const std::string tall = (home() / "tall.png").string();
    struct Case {
        List menuLines;
        const char* expected;
    };
    // A limit counts only for image lines below it, and the proportions are kept. For 32x64, a
    // width of 16 halves both sides to 16x32. With a height of 20 as well, the tighter factor
    // 20/64 wins and gives 10x20. Limits of 100 leave the image as it is. An image line before any
    // item has nothing to act on.
    const Case cases[] = {
        {lines({"A", ("---image " + tall).c_str(), "---imageMaxWidth 16"}), "A|image=32x64"},
        {lines({"---imageMaxWidth 16", "A", ("---image " + tall).c_str()}), "A|image=16x32"},
        {lines({"---imageMaxWidth 16", "---imageMaxHeight 20", "A", ("---image " + tall).c_str()}), "A|image=10x20"},
        {lines({"---imageMaxWidth 100", "---imageMaxHeight 100", "A", "---image ~/tall.png"}), "A|image=32x64"},
        {lines({"A", "---image ~/missing.png", "B", ("---image https:" + tall).c_str()}), "A\nB"},
        {lines({"A", ("---image file://" + tall).c_str()}), "A|image=32x64"},
        {lines({("---image " + tall).c_str(), "A"}), "A"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.expected);
        EXPECT_EQ(built(each.menuLines), each.expected);
    }
}

TEST_F(MenuBuildingTest, AnIconDirectiveShowsAnInstalledApplicationsIcon) {
    writePNG(home() / "icons" / "editor.png", 64, 64);
    // XDG_DATA_HOME has to be set as well. The directive finds the application by the Name in its
    // desktop entry, here "Editor".
    const fs::path entry = fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "org.example.Editor.desktop";
    fs::create_directories(entry.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the entry is complete on
    // disk before the menu is built.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Editor\nExec=true\nIcon="
                         << (home() / "icons" / "editor.png").string() << "\n";
    // The 64x64 icon is shown at 32x32. An unknown application costs B its image but not its place
    // in the menu.
    EXPECT_EQ(built(lines({"A", "---icon Editor", "B", "---icon No Such Application"})), "A|image=32x32\nB");
}

TEST_F(MenuBuildingTest, AnHTMLLineRestylesTheItemAboveAndTheChoiceReportsThePlainTitle) {
    // The second HTML line replaces the styled title set by the first, and its unclosed tag still
    // makes the text bold.
    auto menu = delegate().menuWithArray(lines({"Plain", "---html <b>Bold</b> <i>x</i>", "---html <b>ignored"}), {});
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items[0]->title, "Plain");
    ASSERT_TRUE(menu->items[0]->attributedTitle);
    EXPECT_EQ(menu->items[0]->attributedTitle->plainText(), "ignored");
    EXPECT_TRUE(menu->items[0]->attributedTitle->runs[0].style.bold);

    // The relative link is resolved against the base given above it, so it ends up in the base's
    // directory.
    auto linked = delegate().menuWithArray(lines({"---baseURL https://example.org/a/", "L", "---html <a href=\"b.html\">b</a>"}), {});
    ASSERT_TRUE(linked->items[0]->attributedTitle);
    EXPECT_EQ(linked->items[0]->attributedTitle->runs[0].style.link, "https://example.org/a/b.html");
}

TEST_F(MenuBuildingTest, TheCacheIsKeyedByTheJoinedLinesAndKeepsTheFourMostRecent) {
    // The lines are joined with nothing between them: "ab" and "c", "a" and "bc", and "abc" alone
    // all give the key "abc". The menu type is not part of the key.
    auto first = forType(lines({"ab", "c"}), "Menu");
    EXPECT_EQ(forType(lines({"a", "bc"}), "ContextMenu"), first);
    EXPECT_EQ(forType(lines({"abc"}), "PopupMenu"), first);

    // Through the settings record: the menu-bar item's menu is the context menu shown later.
    const Descriptor asMenu = record({{"menuItemList", list({text("ab"), text("c")})}});
    delegate().handleAppleScriptResult(&asMenu);
    EXPECT_EQ(desktop().statusItem()->menu, first);
    const Descriptor asContextMenu = record({{"contextMenuItemList", list({text("a"), text("bc")})}});
    delegate().handleAppleScriptResult(&asContextMenu);
    ASSERT_TRUE(runUntil([&] { return desktop().openMenu().has_value(); }, 2));
    EXPECT_EQ(desktop().openMenu()->menu, first);

    // With "abc" these three make four entries, which all fit.
    for (const char* other : {"1", "2", "3"}) forType(lines({other}), "Menu");
    EXPECT_EQ(forType(lines({"ab", "c"}), "Menu"), first);  // four in use: still cached

    // Four new keys push out the four held before, "abc" among them.
    for (const char* other : {"4", "5", "6", "7"}) forType(lines({other}), "Menu");
    // The test still holds first, so a newly built menu can't happen to get the same address and
    // the comparison is reliable.
    EXPECT_NE(forType(lines({"ab", "c"}), "Menu"), first);  // five in turn: built anew
    EXPECT_EQ(delegate().prevMenuArray.size(), 4u);
    // The text just built stands at the front, so the newest entry comes first.
    EXPECT_EQ(delegate().prevMenuTextArray.front(), "abc");
}

TEST_F(MenuBuildingTest, ACachedMenuKeepsItsPositionValuesOutOfTheLatestBuild) {
    forType(lines({"---contextMenuPositionX left", "A"}), "ContextMenu");
    EXPECT_EQ(delegate().contextMenuX, "left");
    // A new build starts with both position values cleared, which is why X is empty afterwards
    // although this menu sets only Y.
    forType(lines({"---contextMenuPositionY top", "B"}), "Menu");
    EXPECT_EQ(delegate().contextMenuX, "");
    EXPECT_EQ(delegate().contextMenuY, "top");
    // Position lines are read while a menu is built. A menu from the cache doesn't read them
    // again, so the values of the build for "B" stay.
    forType(lines({"---contextMenuPositionX left", "A"}), "ContextMenu");  // from the cache
    EXPECT_EQ(delegate().contextMenuX, "");
    EXPECT_EQ(delegate().contextMenuY, "top");
}

TEST_F(MenuBuildingTest, StandardItemsComeLastEachAfterItsSeparator) {
    // The record names Quit first, yet Quit comes out last: the order of the items is fixed and
    // doesn't follow the record.
    const Descriptor settings = record({{"autoAddQuitMenuItem", integer(1)},
                                        {"autoAddVersionMenuItem", integer(1)},
                                        {"autoAddLaunchAutomaticallyOnLoginMenuItem", integer(1)}});
    delegate().handleAppleScriptResult(&settings);
    // With nothing above it, the first standard item gets no separator, so the menu doesn't open
    // with a line.
    EXPECT_EQ(outline(*forType({}, "Menu")),
              "Launch Automatically On Login\n---\nMADE BY Kestrune 0.7.2|disabled\n---\nQuit");
    EXPECT_EQ(outline(*forType(lines({"Open"}), "Menu")),
              "Open\n---\nLaunch Automatically On Login\n---\nMADE BY Kestrune 0.7.2|disabled\n---\nQuit");
}

TEST_F(MenuBuildingTest, StandardItemsFollowTheirMenuTypesAndTheCacheKeepsWhatWasAdded) {
    const Descriptor settings = record({{"autoAddQuitMenuItem", integer(1)},
                                        {"autoAddQuitMenuItemMenuType", list({text("ContextMenu")})},
                                        {"autoAddVersionMenuItem", integer(1)},
                                        {"autoAddVersionMenuItemMenuType", list({text("menu")})}});
    delegate().handleAppleScriptResult(&settings);
    auto menu = forType(lines({"Open"}), "Menu");
    EXPECT_EQ(outline(*menu), "Open");  // "menu" is not "Menu"
    // The key is "Open" again, so the menu made for "Menu" comes back without Quit, although this
    // type would get it.
    EXPECT_EQ(outline(*forType(lines({"Open"}), "ContextMenu")), "Open");  // cached as built for "Menu"
    // Only a new text leads to a build for "ContextMenu". Quit is added, and the version item
    // stays out because "menu" doesn't match this type either.
    EXPECT_EQ(outline(*forType(lines({"Other"}), "ContextMenu")), "Other\n---\nQuit");
}

}  // namespace
}  // namespace kestrune::testing
