// What the tray item and its menu say over D-Bus, without a bus: the item's properties and
// signals, the menu tree and its diff, click sequencing and the closing of host-drawn menus.
#include <gtest/gtest.h>

#include <set>

#include "platform/linux/tray/ClickSequencer.h"
#include "platform/linux/tray/ItemProperties.h"
#include "platform/linux/tray/MenuOpening.h"
#include "platform/linux/tray/MenuTree.h"

namespace kestrune::platform::linuxdesktop {
namespace {

using namespace std::chrono_literals;

// The default arguments leave a variable length and no menu, so a case spells out only what it is
// about; the rest of the look keeps its own defaults.
StatusItemLook lookOf(std::string title, std::string toolTip = {}, double length = variableStatusItemLength,
                      std::shared_ptr<Menu> menu = nullptr) {
    StatusItemLook look;
    look.title = std::move(title);
    look.toolTip = std::move(toolTip);
    look.length = length;
    look.menu = std::move(menu);
    return look;
}

// Whole property sets are compared, so a look that changes one property too many fails as surely
// as one that changes too few. The expected values are positional and end with the tool tip, the
// is-a-menu flag, the menu's object path and the label.
TEST(TrayItemProperties, FollowTheLook) {
    const auto menu = std::make_shared<Menu>();
    struct Case {
        const char* name;
        StatusItemLook look;
        ItemProperties expected;
    };
    // An empty title falls back to the application's name, but the label does not: the blank look
    // gives title "Example" and label "", while "3 new" fills both. Length 0 is what makes an item
    // Passive; a square length stays Active. Without a menu the path is "/NO_DBUSMENU" and the
    // flag false, with one they become "/MenuBar" and true, and the two must change together.
    const Case cases[] = {
        {"blank", StatusItemLook{}, {"ApplicationStatus", "org.example.app", "Example", "Active", "", false, "/NO_DBUSMENU", ""}},
        {"titled", lookOf("3 new", "Mail"),
         {"ApplicationStatus", "org.example.app", "3 new", "Active", "Mail", false, "/NO_DBUSMENU", "3 new"}},
        {"with a menu", lookOf("M", "", variableStatusItemLength, menu),
         {"ApplicationStatus", "org.example.app", "M", "Active", "", true, "/MenuBar", "M"}},
        {"length 0", lookOf("M", "", 0),
         {"ApplicationStatus", "org.example.app", "M", "Passive", "", false, "/NO_DBUSMENU", "M"}},
        {"square", lookOf("", "", squareStatusItemLength),
         {"ApplicationStatus", "org.example.app", "Example", "Active", "", false, "/NO_DBUSMENU", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemProperties(c.look, "org.example.app", "Example"), c.expected);
    }
}

// Between the first two looks only the menu differs, yet icon, title and tool tip are all
// signalled, because hosts read the menu again on those. The list of changed properties stays
// honest and names just the two that really differ.
TEST(TrayItemProperties, AMenuComingOrGoingSendsEverySignalHostsReReadTheMenuOn) {
    ItemProperties before = itemProperties(lookOf("M"), "id", "App");
    ItemProperties after = itemProperties(lookOf("M", "", variableStatusItemLength, std::make_shared<Menu>()), "id", "App");
    // The last argument says whether the icon's picture changed. It is false here, so newIcon can
    // only come from the menu.
    const ItemSignals signals = itemSignals(before, after, false);
    EXPECT_TRUE(signals.newIcon && signals.newTitle && signals.newToolTip);
    EXPECT_FALSE(signals.newStatus || signals.newLabel);
    EXPECT_EQ(signals.changedProperties, (std::vector<std::string>{"ItemIsMenu", "Menu"}));

    // This look holds a different Menu object, but both looks export the same path and flag, so it
    // does not count as a menu change. That is why newToolTip stays false here. Passing true for
    // the icon adds newIcon and "IconPixmap"; going from "M" to "N" adds the title and the label.
    const ItemSignals retitled = itemSignals(after, itemProperties(lookOf("N", "", variableStatusItemLength, std::make_shared<Menu>()), "id", "App"), true);
    EXPECT_TRUE(retitled.newIcon && retitled.newTitle && retitled.newLabel);
    EXPECT_FALSE(retitled.newToolTip || retitled.newStatus);
    EXPECT_EQ(retitled.changedProperties, (std::vector<std::string>{"IconPixmap", "Title", "XAyatanaLabel"}));

    // Comparing a look's properties with themselves must send nothing, or hosts would redraw for
    // no reason.
    EXPECT_FALSE(itemSignals(after, after, false).any());
}

std::shared_ptr<MenuItem> item(std::string title) { return std::make_shared<MenuItem>(std::move(title)); }

std::shared_ptr<Menu> menuOf(std::vector<std::shared_ptr<MenuItem>> items) {
    auto menu = std::make_shared<Menu>();
    menu->items = std::move(items);
    return menu;
}

// Both at() and std::get throw, so a node without a label, such as a separator, ends the test with
// an exception instead of passing as an empty string.
std::string labelOf(const MenuNode& node) { return std::get<std::string>(node.properties.at("label")); }

// Children 0 and 1 are compared as whole maps, which shows that defaults are left out: an enabled,
// unchecked item sends its label and nothing else. The other children are checked only for the
// property they were built to show.
TEST(TrayMenuTree, ItemPropertiesAsDbusmenuNamesThem) {
    auto checked = item("On");
    checked->state = MenuItemState::on;
    auto mixed = item("Some");
    mixed->state = MenuItemState::mixed;
    auto disabled = item("Greyed");
    disabled->enabled = false;
    auto styled = item("plain");
    TextStyle bold;
    bold.bold = true;
    // The styled text differs from the plain title, so the label check tells which of the two was
    // used. Its underscore must be doubled as well, since dbusmenu takes a single one as the mark
    // of an access key.
    styled->attributedTitle = StyledText{{{"Bold_Face", bold}}};
    auto parent = item("More");
    parent->submenu = menuOf({item("Inner")});
    auto withIcon = item("Icon");
    withIcon->image = Image("i.png", std::make_shared<const std::string>("png"), {16, 16});
    const auto menu = menuOf({item("Save_as"), MenuItem::separatorItem(), checked, mixed, disabled, styled, parent, withIcon});

    // The callback turns an image into the bytes to send. This one returns three fixed bytes, so
    // the test needs no real picture and can recognise them again in "icon-data".
    const MenuNode root = menuTree(*menu, [](const Image&) { return std::vector<std::uint8_t>{1, 2, 3}; });
    // This has to stop the test on failure, because the lines below index the children directly.
    ASSERT_EQ(root.children.size(), 8u);
    EXPECT_EQ(root.children[0].properties, (MenuProperties{{"label", std::string("Save__as")}}));
    EXPECT_EQ(root.children[1].properties, (MenuProperties{{"type", std::string("separator")}}));
    EXPECT_EQ(root.children[2].properties.at("toggle-type"), MenuPropertyValue(std::string("checkmark")));
    EXPECT_EQ(root.children[2].properties.at("toggle-state"), MenuPropertyValue(std::int32_t(1)));
    // A mixed state is sent as -1, where on is 1. The values are 32-bit integers inside a variant,
    // so the type has to match as well as the number.
    EXPECT_EQ(root.children[3].properties.at("toggle-state"), MenuPropertyValue(std::int32_t(-1)));
    EXPECT_EQ(root.children[4].properties.at("enabled"), MenuPropertyValue(false));
    EXPECT_EQ(labelOf(root.children[5]), "Bold__Face");
    EXPECT_EQ(root.children[6].kind, MenuNodeKind::submenu);
    EXPECT_EQ(root.children[6].properties.at("children-display"), MenuPropertyValue(std::string("submenu")));
    EXPECT_EQ(labelOf(root.children[6].children.at(0)), "Inner");
    EXPECT_EQ(root.children[7].properties.at("icon-data"), MenuPropertyValue(std::vector<std::uint8_t>{1, 2, 3}));
    // Off is no toggle at all.
    EXPECT_FALSE(root.children[0].properties.contains("toggle-type"));
}

// Builds a tree and numbers it as if it had been sent to a host. Only the children are given ids,
// each together with its descendants; the root keeps id 0. The caller passes the same MenuIds on
// to diffMenuTrees, so that new nodes get numbers not yet in use. An empty image callback is
// enough because these menus have no images.
MenuNode exportedTree(const Menu& menu, MenuIds& ids) {
    MenuNode root = menuTree(menu, {});
    for (auto& child : root.children) ids.assign(child);
    return root;
}

// Both menus have the same shape: a plain item, a separator, and a submenu with one item. Kinds
// match at every position, so the new nodes take over the old ids and only property updates
// remain.
TEST(TrayMenuTree, ARelabelledMenuKeepsItsIdsAndOnlyUpdatesProperties) {
    MenuIds ids;
    auto inner = item("Inner");
    auto parent = item("More");
    parent->submenu = menuOf({inner});
    const MenuNode exported = exportedTree(*menuOf({item("Open"), MenuItem::separatorItem(), parent}), ids);

    auto changedInner = item("Inner 2");
    auto changedParent = item("More");
    changedParent->submenu = menuOf({changedInner});
    auto disabledOpen = item("Open now");
    disabledOpen->enabled = false;
    MenuNode next = menuTree(*menuOf({disabledOpen, MenuItem::separatorItem(), changedParent}), {});
    // Before this call the nodes of next have no ids of their own; the diff writes them into it,
    // which is why it is not const.
    const MenuDiff diff = diffMenuTrees(exported, next, ids);

    EXPECT_TRUE(diff.structure.empty());
    // Two updates for four nodes: the separator and "More" are unchanged and must not appear.
    ASSERT_EQ(diff.properties.size(), 2u);
    EXPECT_EQ(diff.properties[0].id, exported.children[0].id);
    // "enabled" was absent from the old node because true is left out, so turning it false shows
    // up as a property newly set.
    EXPECT_EQ(diff.properties[0].set, (MenuProperties{{"enabled", false}, {"label", std::string("Open now")}}));
    EXPECT_EQ(diff.properties[1].id, exported.children[2].children[0].id);
    EXPECT_EQ(diff.properties[1].set, (MenuProperties{{"label", std::string("Inner 2")}}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(next.children[i].id, exported.children[i].id);
    // The new tree carries the new items, for the choices made from it.
    EXPECT_EQ(next.children[0].item, disabledOpen);
}

// The top level keeps its shape and only the submenu grows, from A, B to A, separator, B, C. The
// update must therefore name the submenu as parent, not the root, so that a host lays out no more
// than it has to.
TEST(TrayMenuTree, AStructureChangeRelaysOutTheSmallestParentWithFreshIds) {
    MenuIds ids;
    auto parent = item("More");
    parent->submenu = menuOf({item("A"), item("B")});
    const MenuNode exported = exportedTree(*menuOf({item("Open"), parent}), ids);

    auto grown = item("More");
    grown->submenu = menuOf({item("A"), MenuItem::separatorItem(), item("B"), item("C")});
    MenuNode next = menuTree(*menuOf({item("Open"), grown}), {});
    const MenuDiff diff = diffMenuTrees(exported, next, ids);

    ASSERT_EQ(diff.structure.size(), 1u);
    const MenuChildrenUpdate& update = diff.structure[0];
    EXPECT_EQ(update.parentId, exported.children[1].id);
    // Position 1 changed kind: the old B goes, a separator, a new B and C come.
    EXPECT_EQ(update.removed, (std::vector<std::int32_t>{exported.children[1].children[1].id}));
    // The first number of each pair is the position among the new children: separator at 1, B at
    // 2, C at 3. Children are not matched by title, so B is removed and added again under a new
    // id.
    ASSERT_EQ(update.added.size(), 3u);
    EXPECT_EQ(update.added[0].first, 1u);
    EXPECT_EQ(update.added[2].first, 3u);
    std::set<std::int32_t> seen;
    // A lambda cannot call itself by name, so it is handed to itself as the last argument. The
    // walk includes the root, so an id of 0 left on any new node would also be caught as a
    // duplicate.
    const auto collect = [&](const MenuNode& node, auto&& self) -> void {
        EXPECT_TRUE(seen.insert(node.id).second) << "id " << node.id << " twice";
        for (const auto& child : node.children) self(child, self);
    };
    collect(next, collect);
    EXPECT_EQ(next.children[1].children[0].id, exported.children[1].children[0].id);
    // A did not change, and the added nodes bring their properties with them in the structure
    // update.
    EXPECT_TRUE(diff.properties.empty());
}

// A is the same at position 0 and keeps its place; B and C have no counterpart and are removed in
// order. The parent is the root, which has id 0.
TEST(TrayMenuTree, ShrinkingRemovesTheTail) {
    MenuIds ids;
    const MenuNode exported = exportedTree(*menuOf({item("A"), item("B"), item("C")}), ids);
    MenuNode next = menuTree(*menuOf({item("A")}), {});
    const MenuDiff diff = diffMenuTrees(exported, next, ids);
    ASSERT_EQ(diff.structure.size(), 1u);
    EXPECT_EQ(diff.structure[0].parentId, 0);
    EXPECT_EQ(diff.structure[0].removed, (std::vector<std::int32_t>{exported.children[1].id, exported.children[2].id}));
    EXPECT_TRUE(diff.structure[0].added.empty());
}

// The search goes below the top level, and an id that was never given out yields null rather than
// the root.
TEST(TrayMenuTree, FindsNodesById) {
    MenuIds ids;
    auto parent = item("More");
    parent->submenu = menuOf({item("Inner")});
    const MenuNode root = exportedTree(*menuOf({item("A"), parent}), ids);
    const std::int32_t innerId = root.children[1].children[0].id;
    ASSERT_NE(findMenuNode(root, innerId), nullptr);
    EXPECT_EQ(findMenuNode(root, innerId)->item->title, "Inner");
    EXPECT_EQ(findMenuNode(root, 999), nullptr);
}

// The time is passed in with each activation, so the test needs no waiting. A new sequencer per
// case keeps one case's last click from pairing with the next one's first.
TEST(TrayClicks, SequencedOnAFakeClock) {
    const ClickSequencer::Clock::time_point t0{};
    using A = ItemAction;
    struct Step {
        std::chrono::milliseconds at;
        std::vector<A> expected;
    };
    struct Case {
        const char* name;
        std::uint64_t mask;
        std::vector<Step> steps;
    };
    const std::uint64_t both = mouseMask::leftMouseDown | mouseMask::leftMouseUp;
    // A mask of 0 stands for the default of one click per activation. With a 400ms limit, a click
    // at 401ms is too late to pair with the one at 0ms, but it starts a new pair, so 500ms, only
    // 99ms later, is a double click. A double click ends its pair, which is why the third
    // activation at 200ms is a single click again. Since one activation stands for both press and
    // release, a mask with both bits sends two clicks.
    const Case cases[] = {
        {"one click", 0, {{0ms, {A::click}}}},
        {"double click raises that alone", 0, {{0ms, {A::click}}, {300ms, {A::doubleClick}}}},
        {"a third starts over", 0, {{0ms, {A::click}}, {100ms, {A::doubleClick}}, {200ms, {A::click}}}},
        {"too slow for a double click", 0, {{0ms, {A::click}}, {401ms, {A::click}}, {500ms, {A::doubleClick}}}},
        {"press and release both send", both, {{0ms, {A::click, A::click}}}},
        {"press only", mouseMask::leftMouseDown, {{0ms, {A::click}}}},
        {"a mask of neither never clicks", mouseMask::rightMouseDown, {{0ms, {}}, {1000ms, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickSequencer clicks(400ms);
        for (const Step& step : c.steps) EXPECT_EQ(clicks.activate(t0 + step.at, c.mask), step.expected) << step.at.count();
    }
}

// Each right-button bit in the mask adds one click, and a true second argument puts rightMouseDown
// in front of them. Unlike with activate, a mask of 0 adds no click here.
TEST(TrayClicks, ContextMenuIsARightClick) {
    using A = ItemAction;
    EXPECT_EQ(ClickSequencer::contextMenu(0, true), (std::vector<A>{A::rightMouseDown}));
    EXPECT_EQ(ClickSequencer::contextMenu(0, false), (std::vector<A>{}));
    EXPECT_EQ(ClickSequencer::contextMenu(mouseMask::rightMouseDown | mouseMask::rightMouseUp, false),
              (std::vector<A>{A::click, A::click}));
    EXPECT_EQ(ClickSequencer::contextMenu(mouseMask::rightMouseUp, true), (std::vector<A>{A::rightMouseDown, A::click}));
}

TEST(TrayClicks, DragsAndPeriodicSendsAreNamedAsUnseen) {
    EXPECT_FALSE(maskHoldsUnseenEvents(mouseMask::leftMouseDown | mouseMask::leftMouseUp));
    EXPECT_TRUE(maskHoldsUnseenEvents(std::uint64_t(1) << 6));
    EXPECT_TRUE(maskHoldsUnseenEvents(std::uint64_t(1) << 16));
}

// The same object goes through both openings, so the second also shows that a finished closing
// leaves nothing behind.
TEST(TrayMenuOpening, OneClosingPerOpening) {
    MenuOpening opening;
    // A host that reports both ends.
    opening.opened();
    EXPECT_TRUE(opening.isOpen());
    EXPECT_TRUE(opening.closed());
    EXPECT_FALSE(opening.closed()) << "a second closed reports nothing";
    // xfce4-panel: AboutToShow, then a choice, and never a closed.
    opening.opened();
    // A repeated opening is not counted: a single choice must still close the menu.
    opening.opened();
    opening.chosen();
    EXPECT_FALSE(opening.isOpen());
    EXPECT_FALSE(opening.closed()) << "the choice already reported the closing";
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
