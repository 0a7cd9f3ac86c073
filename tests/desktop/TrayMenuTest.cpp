// The item's menu over com.canonical.dbusmenu as panels use it: the layout, events and their
// choices and closings, and a change while the menu is open, followed by libdbusmenu-glib's own
// client as GTK panels run it.
#include <gtest/gtest.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>

#include "TrayFixture.h"

namespace kestrune::platform::linuxdesktop::testing {
namespace {

constexpr const char* menuInterface = "com.canonical.dbusmenu";

// Closings and choices go into one list, events, so that a test can compare their order as well as
// their number.
class TrayMenu : public TrayOnBus {
protected:
    // The item starts without a menu and each test sets its own. A failed assertion here keeps the
    // test body from running with an empty name.
    void SetUp() override {
        item = tray.statusItemWithLength(variableStatusItemLength);
        name = itemBusName();
        ASSERT_FALSE(name.empty());
    }

    std::shared_ptr<MenuItem> addItem(Menu& menu, const std::string& title) {
        auto entry = std::make_shared<MenuItem>(title);
        // Records the title of the item passed in, not the one given to addItem, so the entry
        // shows which object a choice really reached.
        entry->action = [this](MenuItem& chosen) { events.push_back("choose " + chosen.title); };
        menu.addItem(entry);
        return entry;
    }

    std::shared_ptr<Menu> newMenu() {
        auto menu = std::make_shared<Menu>();
        menu->didClose = [this](Menu&) { events.push_back("close"); };
        return menu;
    }

    CallResult callMenu(const char* method, GVariant* parameters) {
        return callAndWait(host.get(), name, "/MenuBar", menuInterface, method, parameters);
    }

    // The root's children: id and label (or type) of each, one level deep.
    std::vector<std::pair<int, std::string>> rootChildren() {
        // Only the terminating null: an empty list asks for all properties. In the call below, 0
        // is the root and -1 sets no limit on depth.
        const gchar* allProperties[] = {nullptr};
        const CallResult layout = callMenu("GetLayout", g_variant_new("(ii^as)", 0, -1, allProperties));
        EXPECT_EQ(layout.error, "");
        std::vector<std::pair<int, std::string>> children;
        if (!layout.reply) return children;
        guint revision = 0;
        GVariant* root = nullptr;
        g_variant_get(layout.reply.get(), "(u@(ia{sv}av))", &revision, &root);
        // A layout node is its id, its properties and its children, so child 2 is the list. Each
        // entry there is a node boxed in a variant, which takes two steps to open.
        GVariant* list = g_variant_get_child_value(root, 2);
        for (gsize i = 0; i < g_variant_n_children(list); ++i) {
            GVariant* boxed = g_variant_get_child_value(list, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            GVariant* properties = nullptr;
            g_variant_get_child(child, 0, "i", &id);
            g_variant_get_child(child, 1, "@a{sv}", &properties);
            const gchar* text = nullptr;
            // A separator has no label, so its type stands in. The text belongs to properties and
            // is copied into the pair before that is released.
            if (!g_variant_lookup(properties, "label", "&s", &text)) g_variant_lookup(properties, "type", "&s", &text);
            children.emplace_back(id, text ? text : "");
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(list);
        g_variant_unref(root);
        return children;
    }

    // Members of this class are destroyed before those of the base, so the item goes before the
    // tray that made it.
    std::unique_ptr<StatusItem> item;
    std::string name;
    std::vector<std::string> events;
};

// An event is an id, a name, data and a timestamp; the last two are plain zeros here. The returned
// variant is floating and the call consumes it, so each call needs a fresh one.
GVariant* clicked(int id) { return g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u); }

TEST_F(TrayMenu, LayoutAsAPanelReadsIt) {
    auto menu = newMenu();
    addItem(*menu, "Open_file");
    menu->addItem(MenuItem::separatorItem());
    addItem(*menu, "Checked")->state = MenuItemState::on;
    item->setMenu(menu);
    turnLoopFor(0.1);
    const auto children = rootChildren();
    ASSERT_EQ(children.size(), 3u);
    // An underscore in a dbusmenu label marks the access key, so a literal one has to be sent
    // doubled.
    EXPECT_EQ(children[0].second, "Open__file");
    EXPECT_EQ(children[1].second, "separator");
    // rootChildren keeps only id and label, so the state is asked for separately by the id it
    // found. On is sent as 1.
    const CallResult toggle = callMenu("GetProperty", g_variant_new("(is)", children[2].first, "toggle-state"));
    ASSERT_EQ(toggle.error, "");
    GVariant* state = nullptr;
    g_variant_get(toggle.reply.get(), "(v)", &state);
    EXPECT_EQ(g_variant_get_int32(state), 1);
    g_variant_unref(state);
}

TEST_F(TrayMenu, AChoiceClosesTheMenuThenReportsItsItem) {
    auto menu = newMenu();
    addItem(*menu, "Open");
    item->setMenu(menu);
    turnLoopFor(0.1);
    const auto children = rootChildren();
    ASSERT_EQ(children.size(), 1u);

    // xfce4-panel opens with the group form and never reports the root's opening or closing.
    EXPECT_EQ(callMenu("AboutToShowGroup", g_variant_new_parsed("([0],)")).error, "");
    // The reply may come before the tray has noted the opening, hence the wait.
    ASSERT_TRUE(turnLoopUntil([&] { return tray.openMenu().has_value(); }));
    EXPECT_EQ(tray.openMenu()->menu, menu);
    EXPECT_EQ(tray.openMenu()->kind, OpenMenuKind::statusItemMenu);

    EXPECT_EQ(callMenu("EventGroup", g_variant_new_parsed("([(%i, 'clicked', <0>, uint32 0)],)", children[0].first)).error, "");
    ASSERT_TRUE(turnLoopUntil([&] { return events.size() == 2; }));
    // The host sent no closed event: the choice alone closes the menu, and the closing is reported
    // before the action runs.
    EXPECT_EQ(events, (std::vector<std::string>{"close", "choose Open"}));
    EXPECT_FALSE(tray.openMenu());
}

TEST_F(TrayMenu, AnItemItsChoiceChangesInPlaceIsShownAsItIsNow) {
    auto menu = newMenu();
    auto toggle = addItem(*menu, "Launch at login");
    // The action changes the item directly and setMenu isn't called again, so the new state
    // reaches the panel only if the item is read again after the choice.
    toggle->action = [](MenuItem& chosen) { chosen.state = chosen.state == MenuItemState::on ? MenuItemState::off : MenuItemState::on; };
    item->setMenu(menu);
    turnLoopFor(0.1);
    const int id = rootChildren().at(0).first;
    const auto toggleState = [&] {
        const CallResult result = callMenu("GetGroupProperties", g_variant_new_parsed("([%i], ['toggle-state'])", id));
        GVariant* groups = nullptr;
        g_variant_get(result.reply.get(), "(@a(ia{sv}))", &groups);
        // Stays 0 when the property or the whole group is missing, so an off item reads the same
        // whether its state is sent or left out.
        gint32 state = 0;
        if (g_variant_n_children(groups) == 1) {
            GVariant* properties = nullptr;
            g_variant_get_child(groups, 0, "(i@a{sv})", nullptr, &properties);
            g_variant_lookup(properties, "toggle-state", "i", &state);
            g_variant_unref(properties);
        }
        g_variant_unref(groups);
        return state;
    };
    EXPECT_EQ(toggleState(), 0);
    EXPECT_EQ(callMenu("Event", clicked(id)).error, "");
    EXPECT_TRUE(turnLoopUntil([&] { return toggleState() == 1; }));
    // Changed behind the menu's back, then opened: shown as it is.
    toggle->state = MenuItemState::mixed;
    // The mixed state was set with no notice to the menu, so this opening is what must pick it up.
    // It is sent as -1.
    EXPECT_EQ(callMenu("AboutToShow", g_variant_new("(i)", 0)).error, "");
    EXPECT_TRUE(turnLoopUntil([&] { return toggleState() == -1; }));
}

TEST_F(TrayMenu, OneClosingPerOpening) {
    auto menu = newMenu();
    addItem(*menu, "Open");
    item->setMenu(menu);
    turnLoopFor(0.1);
    const int open = rootChildren().at(0).first;

    EXPECT_EQ(callMenu("Event", g_variant_new("(isvu)", 0, "opened", g_variant_new_int32(0), 0u)).error, "");
    EXPECT_EQ(callMenu("Event", g_variant_new("(isvu)", 0, "closed", g_variant_new_int32(0), 0u)).error, "");
    EXPECT_EQ(callMenu("Event", g_variant_new("(isvu)", 0, "closed", g_variant_new_int32(0), 0u)).error, "");
    turnLoopFor(0.1);
    // One opening followed by two closed events gives one closing; the second finds nothing open.
    EXPECT_EQ(events, (std::vector<std::string>{"close"}));

    // Opened, chosen, then closed: the closing is reported once, before the choice.
    events.clear();
    // AboutToShow on the root counts as an opening even without an opened event. The click then
    // closes and chooses, and the late closed event must add nothing.
    EXPECT_EQ(callMenu("AboutToShow", g_variant_new("(i)", 0)).error, "");
    EXPECT_EQ(callMenu("Event", clicked(open)).error, "");
    EXPECT_EQ(callMenu("Event", g_variant_new("(isvu)", 0, "closed", g_variant_new_int32(0), 0u)).error, "");
    // A surplus closing would come after the expected entries, so a fixed wait is used instead of
    // stopping at two events.
    turnLoopFor(0.1);
    EXPECT_EQ(events, (std::vector<std::string>{"close", "choose Open"}));
}

TEST_F(TrayMenu, UnknownIdsDisabledItemsAndSubmenusAreNoChoice) {
    auto menu = newMenu();
    addItem(*menu, "Greyed")->enabled = false;
    auto parent = addItem(*menu, "More");
    parent->submenu = std::make_shared<Menu>();
    addItem(*parent->submenu, "Inner");
    menu->addItem(MenuItem::separatorItem());
    item->setMenu(menu);
    turnLoopFor(0.1);
    const auto children = rootChildren();
    ASSERT_EQ(children.size(), 3u);

    // An id the menu doesn't know is an error, unlike the known but unchoosable ids clicked below.
    EXPECT_NE(callMenu("Event", clicked(999)).error, "");
    EXPECT_NE(callMenu("AboutToShow", g_variant_new("(i)", 999)).error, "");
    EXPECT_NE(callMenu("Event", g_variant_new("(s)", "malformed")).error, "");
    // A disabled item, a submenu's parent and a separator: each click is answered without error,
    // since the ids exist, but chooses nothing.
    for (const auto& [id, label] : children) EXPECT_EQ(callMenu("Event", clicked(id)).error, "") << label;
    turnLoopFor(0.2);
    // Empty also means that no closing was reported, as newMenu would have recorded one.
    EXPECT_TRUE(events.empty());
}

// libdbusmenu-glib's client, as GTK panels (xfce4-panel among them) follow the menu.
class MenuClient {
public:
    MenuClient(const std::string& name) : client_(GObjectRef<DbusmenuClient>::adopt(dbusmenu_client_new(name.c_str(), "/MenuBar"))) {}
    // The pointers are borrowed from the client and a relayout can replace them, so callers fetch
    // the list anew instead of keeping it. The list is empty until the first layout has arrived
    // and there is a root.
    std::vector<DbusmenuMenuitem*> children() const {
        std::vector<DbusmenuMenuitem*> items;
        DbusmenuMenuitem* root = dbusmenu_client_get_root(client_.get());
        if (!root) return items;
        for (GList* child = dbusmenu_menuitem_get_children(root); child; child = child->next)
            items.push_back(DBUSMENU_MENUITEM(child->data));
        return items;
    }
    std::string label(std::size_t position) const {
        const auto items = children();
        // A position out of range gives empty text, so label can be used in wait conditions and
        // failure messages while the layout is still changing.
        if (position >= items.size()) return "";
        const gchar* label = dbusmenu_menuitem_property_get(items[position], DBUSMENU_MENUITEM_PROP_LABEL);
        return label ? label : "";
    }

private:
    GObjectRef<DbusmenuClient> client_;
};

TEST_F(TrayMenu, DbusmenuClientFollowsAChangeWhileOpen) {
    auto menu = newMenu();
    addItem(*menu, "3 unread");
    addItem(*menu, "Quit");
    item->setMenu(menu);
    MenuClient client(name);
    // Waits for the label as well as the count, since the client can know an item before its
    // properties have come.
    ASSERT_TRUE(turnLoopUntil([&] { return client.children().size() == 2 && client.label(0) == "3 unread"; }))
        << client.children().size() << " " << client.label(0);
    // Kept as a number, because the item object itself may not outlive a change of layout.
    const gint firstId = dbusmenu_menuitem_get_id(client.children()[0]);
    EXPECT_EQ(callMenu("AboutToShowGroup", g_variant_new_parsed("([0],)")).error, "");
    ASSERT_TRUE(turnLoopUntil([&] { return tray.openMenu().has_value(); }));

    // A record replaces the menu while it is open: the same items, one label changed.
    auto relabelled = newMenu();
    addItem(*relabelled, "4 unread");
    addItem(*relabelled, "Quit");
    // Both menus record their closing, so if this replacement closed the old one, an extra close
    // would show up in the events compared below.
    item->setMenu(relabelled);
    ASSERT_TRUE(turnLoopUntil([&] { return client.label(0) == "4 unread"; }));
    EXPECT_EQ(dbusmenu_menuitem_get_id(client.children()[0]), firstId) << "the item kept its id";
    EXPECT_EQ(tray.openMenu()->menu, relabelled) << "still open, with the new items";

    // A choice from the open menu reaches the new item.
    EXPECT_EQ(callMenu("Event", clicked(firstId)).error, "");
    ASSERT_TRUE(turnLoopUntil([&] { return events.size() == 2; }));
    // The old id now runs the new item's action, seen from the title 4 unread, and there is a
    // single closing for the single opening.
    EXPECT_EQ(events, (std::vector<std::string>{"close", "choose 4 unread"}));

    // Items added: the client relays out.
    auto grown = newMenu();
    addItem(*grown, "4 unread");
    grown->addItem(MenuItem::separatorItem());
    addItem(*grown, "Settings");
    addItem(*grown, "Quit");
    item->setMenu(grown);
    // Two items become four. The last label is awaited too, so that the checks below don't read a
    // half-filled layout.
    ASSERT_TRUE(turnLoopUntil([&] { return client.children().size() == 4 && client.label(3) == "Quit"; }))
        << client.children().size() << " " << client.label(0) << "|" << client.label(1) << "|" << client.label(2) << "|" << client.label(3) << "|"
        << rootChildren().size();
    // The first item keeps its id although a separator and Settings were inserted after it.
    EXPECT_EQ(dbusmenu_menuitem_get_id(client.children()[0]), firstId);
    EXPECT_EQ(client.label(2), "Settings");
}

// DbusmenuServer announces every relayout from the root (parent 0); the ids of what stayed
// are kept all the same.
TEST_F(TrayMenu, AStructureChangeSendsANewRevisionAndKeepsTheIdsOfWhatStayed) {
    auto menu = newMenu();
    addItem(*menu, "Open");
    auto parent = addItem(*menu, "More");
    parent->submenu = std::make_shared<Menu>();
    addItem(*parent->submenu, "A");
    item->setMenu(menu);
    turnLoopFor(0.1);
    const auto before = rootChildren();
    // Limited to the menu's interface, so the item's own signals stay out of the log, and
    // subscribed only once the first menu has settled.
    SignalLog signals(host.get(), menuInterface);

    auto grown = newMenu();
    addItem(*grown, "Open");
    auto grownParent = addItem(*grown, "More");
    grownParent->submenu = std::make_shared<Menu>();
    addItem(*grownParent->submenu, "A");
    // The only difference from the first menu, and it lies one level down, inside More.
    addItem(*grownParent->submenu, "B");
    item->setMenu(grown);
    ASSERT_TRUE(turnLoopUntil([&] { return signals.has("LayoutUpdated"); }));
    guint revision = 0;
    gint32 relaidParent = -1;
    // Goes through the whole log, so with several relayouts the values of the last one remain.
    for (std::size_t i = 0; i < signals.names.size(); ++i)
        if (signals.names[i] == "LayoutUpdated") g_variant_get(signals.parameters[i].get(), "(ui)", &revision, &relaidParent);
    EXPECT_GT(revision, 0u);
    EXPECT_FALSE(signals.has("ItemsPropertiesUpdated")) << "no property changed";
    // Compares ids and labels of Open and More. The entries inside More aren't covered, as
    // rootChildren reads one level.
    EXPECT_EQ(rootChildren(), before);
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop::testing
