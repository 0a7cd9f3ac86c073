// The tray item as a panel sees it over D-Bus: its properties, its signals, and the calls a
// panel makes on clicks.
#include <gtest/gtest.h>

#include "TrayFixture.h"

namespace kestrune::platform::linuxdesktop::testing {
namespace {

using TrayItem = TrayOnBus;

// With neither title nor menu set, this pins the fallbacks: Title comes from the name in the
// context, Menu is a placeholder path and ItemIsMenu is false.
TEST_F(TrayItem, PropertiesAsAPanelReadsThem) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    item->setToolTip("Unread mail");
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());
    turnLoopFor(0.1);

    EXPECT_EQ(stringProperty(name, "Category"), "ApplicationStatus");
    EXPECT_EQ(stringProperty(name, "Id"), "org.example.tray");
    EXPECT_EQ(stringProperty(name, "Title"), "Tray Example") << "no title: the bundle's name";
    EXPECT_EQ(stringProperty(name, "Status"), "Active");
    EXPECT_EQ(stringProperty(name, "Menu"), "/NO_DBUSMENU");
    EXPECT_FALSE(g_variant_get_boolean(property(name, "ItemIsMenu").get()));

    const VariantRef toolTip = property(name, "ToolTip");
    ASSERT_TRUE(toolTip);
    // The type is checked before unpacking because a format string that doesn't fit is a
    // programming error in GLib, not a failed read. Child 2 is the title, after the icon name and
    // the icon pixmaps.
    ASSERT_TRUE(g_variant_is_of_type(toolTip.get(), G_VARIANT_TYPE("(sa(iiay)ss)")));
    const gchar* toolTipTitle = nullptr;
    g_variant_get_child(toolTip.get(), 2, "&s", &toolTipTitle);
    EXPECT_STREQ(toolTipTitle, "Unread mail");

    const VariantRef pixmaps = property(name, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    ASSERT_TRUE(g_variant_is_of_type(pixmaps.get(), G_VARIANT_TYPE("a(iiay)")));
    std::vector<int> heights;
    for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
        gint32 width = 0, height = 0;
        GVariant* bytes = nullptr;
        g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &width, &height, &bytes);
        // Four bytes per pixel, so a 16 by 16 pixmap must carry 1024 bytes.
        EXPECT_EQ(g_variant_n_children(bytes), gsize(width) * height * 4);
        g_variant_unref(bytes);
        heights.push_back(height);
    }
    // One pixmap per size, smallest first. Only heights are pinned; the width is held just by the
    // byte count above.
    EXPECT_EQ(heights, (std::vector<int>{16, 22, 24, 32, 48}));
}

TEST_F(TrayItem, AChangeSendsItsSignalsAndThePanelReReadsTheLabel) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());
    turnLoopFor(0.1);
    // Subscribed after the item has its name and has settled, so that signals from its creation
    // don't pass for the change. The null interface is needed because PropertiesChanged belongs to
    // the standard properties interface and the others to the item's.
    SignalLog signals(host.get(), nullptr);
    item->setTitle("42 new");
    item->setToolTip("Mail");
    // The checks below don't wait again, so they rely on PropertiesChanged arriving after the
    // other signals of the same change.
    ASSERT_TRUE(turnLoopUntil([&] { return signals.has("PropertiesChanged"); }));
    for (const char* expected : {"NewIcon", "NewTitle", "NewToolTip", "XAyatanaNewLabel"}) EXPECT_TRUE(signals.has(expected)) << expected;
    // Neither setter touches visibility, so the status must not be announced.
    EXPECT_FALSE(signals.has("NewStatus"));
    EXPECT_EQ(stringProperty(name, "XAyatanaLabel"), "42 new");
    EXPECT_EQ(stringProperty(name, "Title"), "42 new");

    // A menu coming sends what makes hosts re-read Menu and ItemIsMenu.
    signals.clear();
    // An empty menu is enough to switch the path and ItemIsMenu; it needs no items.
    item->setMenu(std::make_shared<Menu>());
    ASSERT_TRUE(turnLoopUntil([&] { return signals.has("PropertiesChanged"); }));
    for (const char* expected : {"NewIcon", "NewTitle", "NewToolTip"}) EXPECT_TRUE(signals.has(expected)) << expected;
    EXPECT_EQ(stringProperty(name, "Menu"), "/MenuBar");
    EXPECT_TRUE(g_variant_get_boolean(property(name, "ItemIsMenu").get()));

    // Length 0 hides the item.
    signals.clear();
    item->setLength(0);
    // Status goes from Active to Passive here for the first time, so this is the first NewStatus
    // the log can hold.
    ASSERT_TRUE(turnLoopUntil([&] { return signals.has("NewStatus"); }));
    EXPECT_EQ(stringProperty(name, "Status"), "Passive");
}

TEST_F(TrayItem, TextThatIsNoUtf8ReachesThePanelRepaired) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    // Strings on D-Bus must be UTF-8. 0xe9 starts a three-byte sequence but a space follows, and
    // 0xff can't occur at all, so each becomes one U+FFFD and the space between them survives. The
    // lone 0xc3 of the tool tip is a sequence cut short.
    item->setTitle("caf\xe9 \xff");
    item->setToolTip("\xc3");
    auto menu = std::make_shared<Menu>();
    menu->addItem(std::make_shared<MenuItem>("bad \xfe"));
    item->setMenu(menu);
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());
    turnLoopFor(0.1);
    EXPECT_EQ(stringProperty(name, "Title"), "caf\uFFFD \uFFFD");
    EXPECT_EQ(stringProperty(name, "XAyatanaLabel"), "caf\uFFFD \uFFFD");
    // Id 1 is the first item of the first menu the item gets, the root being 0. The label takes
    // its own path to the panel through the menu server, so its repair is checked separately.
    const CallResult label = callAndWait(host.get(), name, "/MenuBar", "com.canonical.dbusmenu", "GetProperty",
                                         g_variant_new("(is)", 1, "label"));
    ASSERT_EQ(label.error, "");
    GVariant* text = nullptr;
    g_variant_get(label.reply.get(), "(v)", &text);
    EXPECT_STREQ(g_variant_get_string(text, nullptr), "bad \uFFFD");
    g_variant_unref(text);
}

// The first Activate clicks at once instead of waiting to see whether a second follows. The second
// then raises only the double click, not another click, which gives click, double, right for the
// three calls.
TEST_F(TrayItem, ActivateClicksAndASecondOneSoonAfterDoubleClicks) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    std::vector<std::string> actions;
    item->setActions({.click = [&] { actions.push_back("click"); },
                      .doubleClick = [&] { actions.push_back("double"); },
                      .rightMouseDown = [&] { actions.push_back("right"); }});
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());

    EXPECT_EQ(callItem(name, "Activate", g_variant_new("(ii)", 10, 5)).error, "");
    EXPECT_EQ(callItem(name, "Activate", g_variant_new("(ii)", 10, 5)).error, "");
    EXPECT_EQ(callItem(name, "ContextMenu", g_variant_new("(ii)", 10, 5)).error, "");
    // The middle button and the wheel are answered and raise nothing.
    EXPECT_EQ(callItem(name, "SecondaryActivate", g_variant_new("(ii)", 10, 5)).error, "");
    EXPECT_EQ(callItem(name, "Scroll", g_variant_new("(is)", 120, "vertical")).error, "");
    // A reply can arrive before the handler has run, so the loop gets time before the actions are
    // read.
    turnLoopFor(0.1);
    EXPECT_EQ(actions, (std::vector<std::string>{"click", "double", "right"}));

    // Malformed calls are refused by their signature and click nothing.
    EXPECT_NE(callItem(name, "Activate", g_variant_new("(s)", "x")).error, "");
    EXPECT_NE(callItem(name, "NoSuchMethod", nullptr).error, "");
    // Gives a wrongly accepted call the time to raise its action, so that the unchanged count of 3
    // means something.
    turnLoopFor(0.1);
    EXPECT_EQ(actions.size(), 3u);
}

TEST_F(TrayItem, AClickHandlerRemovingTheItemHasItsReplyAlready) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    // The handler destroys the item in the middle of its own click. The call still has to succeed,
    // which needs the reply sent before the handler runs.
    item->setActions({.click = [&] { item.reset(); }, .doubleClick = {}, .rightMouseDown = {}});
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(callItem(name, "Activate", g_variant_new("(ii)", 1, 1)).error, "");
    ASSERT_TRUE(turnLoopUntil([&] { return !item; }));
    // Removal releases the name and unexports the object.
    EXPECT_TRUE(turnLoopUntil([&] {
        const CallResult owner = callAndWait(host.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "NameHasOwner", g_variant_new("(s)", name.c_str()));
        // Starts as TRUE so that a call without a reply counts as still owned and the polling goes
        // on.
        gboolean owned = TRUE;
        if (owner.reply) g_variant_get(owner.reply.get(), "(b)", &owned);
        return !owned;
    }));
    // The tray must also have let go of the item, not just the bus.
    EXPECT_FALSE(tray.statusItem());
}

// Hosts that honour ItemIsMenu open the menu themselves; this one sends Activate all the same. The
// click handler is set to show that the menu takes precedence over it.
TEST_F(TrayItem, AHostIgnoringItemIsMenuGetsTheMenuShownAtItsPoint) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    bool clicked = false;
    item->setActions({.click = [&] { clicked = true; }, .doubleClick = {}, .rightMouseDown = {}});
    auto menu = std::make_shared<Menu>();
    menu->addItem(std::make_shared<MenuItem>("Open"));
    item->setMenu(menu);
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());

    EXPECT_EQ(callItem(name, "Activate", g_variant_new("(ii)", 300, 12)).error, "");
    ASSERT_TRUE(turnLoopUntil([&] { return !menus.shown.empty(); }));
    EXPECT_FALSE(clicked) << "with a menu, the click shows it instead";
    EXPECT_EQ(menus.shown[0].kind, OpenMenuKind::statusItemMenu);
    // The coordinates of the call pass through unchanged: 300 and 12 become the menu's top left
    // point.
    EXPECT_EQ(menus.shown[0].at, (Point{300, 12}));
    // Items are compared, not the Menu pointers, so the presenter may be handed a different Menu
    // as long as it holds the same item objects.
    EXPECT_EQ(menus.shown[0].menu->items, menu->items);
}

TEST_F(TrayItem, APopUpFromAClickOpensAtTheClicksPoint) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    auto popUp = std::make_shared<Menu>();
    popUp->addItem(std::make_shared<MenuItem>("Now"));
    // popUpStatusItemMenu takes no point, so the position has to come from the Activate call being
    // handled, here 640 and 3. The kind then tells this menu from the item's own.
    item->setActions({.click = [&] { item->popUpStatusItemMenu(popUp); }, .doubleClick = {}, .rightMouseDown = {}});
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(callItem(name, "Activate", g_variant_new("(ii)", 640, 3)).error, "");
    ASSERT_TRUE(turnLoopUntil([&] { return !menus.shown.empty(); }));
    EXPECT_EQ(menus.shown[0].kind, OpenMenuKind::popUpMenu);
    EXPECT_EQ(menus.shown[0].at, (Point{640, 3}));
}

TEST_F(TrayItem, TheAlternateImageShowsWhileOurMenuIsOpen) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    const auto image = [](const char* colour) {
        // Two distinct one-colour SVGs.
        std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' fill='") +
                          colour + "'/></svg>";
        return Image(colour, std::make_shared<const std::string>(svg), {16, 16});
    };
    item->setImage(image("red"));
    item->setAlternateImage(image("blue"));
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());
    turnLoopFor(0.1);
    const auto pixel = [&] {
        const VariantRef pixmaps = property(name, "IconPixmap");
        GVariant* bytes = nullptr;
        gint32 width = 0, height = 0;
        // Child 1 is the second size, 22 pixels high.
        g_variant_get_child(pixmaps.get(), 1, "(ii@ay)", &width, &height, &bytes);
        gsize length = 0;
        // The array points into bytes, so the pixel is copied out before the reference is dropped.
        const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &length, 1));
        // Takes column 8 of the middle row. In a pixmap 22 wide and high that is (11 * 22 + 8) *
        // 4, byte 1000.
        const std::size_t middle = (std::size_t(height / 2) * width + 8) * 4;
        const std::array<std::uint8_t, 4> argb{data[middle], data[middle + 1], data[middle + 2], data[middle + 3]};
        g_variant_unref(bytes);
        return argb;
    };
    // Bytes run alpha, red, green, blue: opaque red is ff ff 00 00 and opaque blue ff 00 00 ff.
    EXPECT_EQ(pixel(), (std::array<std::uint8_t, 4>{0xff, 0xff, 0, 0}));
    item->popUpStatusItemMenu(std::make_shared<Menu>());
    turnLoopFor(0.1);
    EXPECT_EQ(pixel(), (std::array<std::uint8_t, 4>{0xff, 0, 0, 0xff}));
    // RecordingMenus only calls didClose on the menu it was handed, so that callback is what
    // brings the normal image back.
    menus.dismissOpenMenu();
    turnLoopFor(0.1);
    EXPECT_EQ(pixel(), (std::array<std::uint8_t, 4>{0xff, 0xff, 0, 0}));
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop::testing
