// GTK pop-up and context menus on a real X display: where the menu window lands (read from the
// override-redirect windows the X server holds), choices and closings, a grab that fails, and
// one open menu at a time.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/menus/GtkMenuBuilding.h"
#include "XWindows.h"  // last: Xlib's macros clash with names in the headers above

namespace kestrune::platform::linuxdesktop {
namespace {

// Encodes a plain coloured square as PNG in memory. The string copies the bytes, so GLib's buffer
// and the pixbuf are released here. The display size starts equal to the pixel size, and a test
// may set another afterwards.
Image pngImage(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    auto encoded = std::make_shared<const std::string>(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return Image("square.png", encoded, {double(width), double(height)});
}

class GtkMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.get()) << "no X display";
        platform_ = createLinuxPlatform(std::filesystem::path(std::getenv("HOME")) / "Menus.app");
    }

    // Choices and closings go into the one events_ list, so a test can check their order as well
    // as their number. The name tells the closings of several menus apart.
    std::shared_ptr<Menu> menuOf(std::vector<std::string> titles, const std::string& name = "menu") {
        auto menu = std::make_shared<Menu>();
        for (const auto& title : titles) {
            auto item = std::make_shared<MenuItem>(title);
            item->action = [this](MenuItem& chosen) { events_.push_back("chose " + chosen.title); };
            menu->addItem(item);
        }
        menu->didClose = [this, name](Menu&) { events_.push_back("closed " + name); };
        return menu;
    }
    // Pops the menu up as a context menu with its corner at the global point.
    void showAt(const std::shared_ptr<Menu>& menu, Point global) {
        // The framework counts y upwards from the bottom of the 800-pixel display and X counts it
        // downwards, so global y 200 becomes 600. The carrier handle is dropped on return, yet the
        // carrier window is expected to last until the menu closes.
        auto carrier = platform_->contextMenus().createCarrierWindow();
        platform_->contextMenus().popUpContextMenu(menu, {global.x, 800 - global.y}, *carrier);
    }
    // The X server changes without the loop hearing of it, so the loop is woken to look.
    bool poll(const std::function<bool()>& condition, double seconds = 5) {
        // The empty callback wakes the loop every 20 ms so that runUntil tests the condition
        // again. The handle is held until the wait is over.
        const Handle tick = platform_->runLoop().scheduleRepeating(0.02, [] {});
        return platform_->runLoop().runUntil(condition, seconds);
    }
    // Empty after five seconds without exactly one menu on screen; two menus at once do not count
    // as found.
    std::optional<testing::XRect> waitForOneMenu() {
        std::optional<testing::XRect> found;
        poll([&] {
            XSync(x_.get(), False);
            const auto shown = x_.shownMenus();
            if (shown.size() == 1) found = shown.front();
            return found.has_value();
        });
        return found;
    }
    bool waitForNoMenu() {
        return poll([&] { return x_.shownMenus().empty(); });
    }
    // A failed command is recorded as a fatal failure but returns only from this helper, so the
    // calling test carries on.
    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    testing::XServer x_;
    std::unique_ptr<Platform> platform_;
    std::vector<std::string> events_;
};

TEST_F(GtkMenuTest, TheCornerSitsAtThePointAndTheMenuFlipsOrSlidesToStayOnTheMonitor) {
    struct Case {
        Point at;  // global
        bool exactly;
    };
    // The first two points leave room for the menu, so its corner must match exactly. The next two
    // lie 5 pixels from the right edge, one of them also near the bottom, and the last lies
    // outside the display; for these only the bounds are checked.
    const Case cases[] = {{{100, 100}, true}, {{0, 0}, true}, {{1275, 795}, false}, {{1275, 20}, false}, {{-50, 900}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.at.x << ", " << c.at.y);
        // The window manager keeps 1 x 1 windows of its own at 0, 0.
        const std::size_t othersThere = x_.carriersAt(int(c.at.x), int(c.at.y));
        showAt(menuOf({"Copy", "Paste", "A rather longer title than the others"}), c.at);
        const auto shown = waitForOneMenu();
        ASSERT_TRUE(shown);
        if (c.exactly) {
            EXPECT_EQ(shown->x, c.at.x);
            EXPECT_EQ(shown->y, c.at.y);
        }
        EXPECT_GE(shown->x, 0);
        EXPECT_GE(shown->y, 0);
        EXPECT_LE(shown->x + shown->width, 1280);
        EXPECT_LE(shown->y + shown->height, 800);
        const auto open = platform_->observedDesktop().openMenu();
        ASSERT_TRUE(open);
        EXPECT_EQ(open->kind, OpenMenuKind::contextMenu);
        // The reported location is the point asked for, not where the menu ended up: global (1275,
        // 795) reads back as (1275, 5) even though the window had to move.
        EXPECT_EQ(open->location, (Point{c.at.x, 800 - c.at.y}));
        EXPECT_EQ(x_.carriersAt(int(c.at.x), int(c.at.y)), othersThere + 1);  // never mapped, so not shown
        platform_->contextMenus().dismissOpenMenu();
        EXPECT_TRUE(waitForNoMenu());
        // Compared with the count taken before the menu was shown, since the window manager's own
        // windows may sit at the same point.
        EXPECT_TRUE(poll([&] { return x_.carriersAt(int(c.at.x), int(c.at.y)) == othersThere; }, 2)) << "the carrier stayed";
        EXPECT_FALSE(platform_->observedDesktop().openMenu());
    }
    EXPECT_EQ(events_.size(), std::size(cases));  // each closing reported once, no choice
}

TEST_F(GtkMenuTest, AClickOnAnEnabledItemClosesTheMenuThenRunsItsActionAndDisabledItemsTakeNoClick) {
    auto menu = menuOf({"Disabled", "Second"});
    menu->items[0]->enabled = false;
    showAt(menu, {300, 200});
    const auto shown = waitForOneMenu();
    ASSERT_TRUE(shown);
    const int x = shown->x + shown->width / 2;
    // A quarter of the height lies in the upper of the two rows, the disabled one.
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(shown->y + shown->height / 4) + " click 1");
    // A click that must do nothing gives no event to wait for, so the loop simply runs long enough
    // for a wrong reaction to show.
    platform_->runLoop().runFor(0.3);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(platform_->observedDesktop().openMenu());
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(shown->y + shown->height * 3 / 4) + " click 1");
    // Waits for both events: the closing comes first, and stopping there would miss the action
    // that follows it.
    ASSERT_TRUE(platform_->runLoop().runUntil([&] { return events_.size() == 2; }, 5));
    EXPECT_EQ(events_, (std::vector<std::string>{"closed menu", "chose Second"}));
    EXPECT_TRUE(waitForNoMenu());
}

TEST_F(GtkMenuTest, EscapeClosesWithoutAChoice) {
    showAt(menuOf({"Copy"}), {300, 200});
    ASSERT_TRUE(waitForOneMenu());
    run("xdotool key Escape");
    ASSERT_TRUE(platform_->runLoop().runUntil([&] { return !events_.empty(); }, 5));
    // The wait above ends at the first event; this extra time lets a stray choice arrive before
    // the list is compared.
    platform_->runLoop().runFor(0.1);
    EXPECT_EQ(events_, (std::vector<std::string>{"closed menu"}));
}

TEST_F(GtkMenuTest, AMenuThatCannotGrabThePointerRetriesThenReportsItsClosing) {
    // A second connection is a separate client to the X server. While it holds the pointer grab, a
    // grab tried from GTK's connection is refused.
    testing::XServer other;
    ASSERT_EQ(XGrabPointer(other.get(), DefaultRootWindow(other.get()), False, ButtonPressMask, GrabModeAsync,
                           GrabModeAsync, None, None, CurrentTime),
              GrabSuccess);
    XSync(other.get(), False);
    showAt(menuOf({"Copy"}), {300, 200});
    // The failure is not reported from within the pop-up call; the closing arrives later, from the
    // run loop.
    EXPECT_TRUE(events_.empty());
    ASSERT_TRUE(platform_->runLoop().runUntil([&] { return !events_.empty(); }, 5));
    EXPECT_EQ(events_, (std::vector<std::string>{"closed menu"}));
    EXPECT_TRUE(platform_->systemLog().contains("could not grab the pointer"));
    EXPECT_FALSE(platform_->observedDesktop().openMenu());
    XUngrabPointer(other.get(), CurrentTime);
    // XUngrabPointer only queues its request. Without this round trip the next menu could try its
    // grab before the server has released the old one.
    XSync(other.get(), False);

    // Once the grab is free again, menus show as before.
    showAt(menuOf({"Copy"}, "again"), {300, 200});
    EXPECT_TRUE(waitForOneMenu());
}

TEST_F(GtkMenuTest, ANewMenuClosesTheOpenOneFirst) {
    showAt(menuOf({"First"}, "first"), {100, 100});
    ASSERT_TRUE(waitForOneMenu());
    showAt(menuOf({"Second"}, "second"), {400, 300});
    // Checked before the loop runs again: the first menu's closing is reported inside the call
    // that pops up the second.
    EXPECT_EQ(events_, (std::vector<std::string>{"closed first"}));
    // Gives the windows time to change over, as a single menu seen too early could still be the
    // first one. The x of 400 below, rather than 100, confirms which was found.
    platform_->runLoop().runFor(0.2);
    const auto shown = waitForOneMenu();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->x, 400);
    EXPECT_EQ(platform_->observedDesktop().openMenu()->menu->items[0]->title, "Second");
}

// The widgets the model becomes, read back from GTK.
TEST_F(GtkMenuTest, TheModelBecomesGtkItems) {
    auto menu = std::make_shared<Menu>();
    auto on = std::make_shared<MenuItem>("On");
    on->state = MenuItemState::on;
    auto mixed = std::make_shared<MenuItem>("Mixed");
    mixed->state = MenuItemState::mixed;
    // The underscores would be taken for mnemonic marks by a GTK label that uses them, and so
    // vanish from its text.
    auto disabled = std::make_shared<MenuItem>("Off_and_out");
    disabled->enabled = false;
    auto styled = std::make_shared<MenuItem>("Bold");
    // The ampersand is special in Pango markup, so it shows correctly only if the plain run is
    // escaped when the styled label is built.
    styled->attributedTitle = StyledText{{{"Bold", TextStyle{.bold = true}}, {" & plain", {}}}};
    auto pictured = std::make_shared<MenuItem>("Pictured");
    pictured->image = pngImage(40, 40);
    // Differs from the 40 x 40 pixels in both size and shape, so the test can tell scaling to the
    // display size from use of the raw pixels.
    pictured->image->setSize({16, 12});
    auto parent = std::make_shared<MenuItem>("More");
    parent->submenu = std::make_shared<Menu>();
    parent->submenu->addItem(std::make_shared<MenuItem>("Inner"));
    for (auto item : {on, mixed, MenuItem::separatorItem(), disabled, styled, pictured, parent}) menu->addItem(item);

    GtkWidget* gtkMenu = buildGtkMenu(*menu, [](const std::shared_ptr<MenuItem>&) {});
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtkMenu));
    std::vector<GtkWidget*> items;
    for (GList* child = children; child; child = child->next) items.push_back(GTK_WIDGET(child->data));
    // The list belongs to the caller but the widgets in it belong to the menu, so only the list is
    // freed.
    g_list_free(children);
    ASSERT_EQ(items.size(), 7u);
    // Holds only for rows whose direct child is the label; the pictured row has a box there
    // instead.
    auto labelOf = [](GtkWidget* item) { return GTK_LABEL(gtk_bin_get_child(GTK_BIN(item))); };

    ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[0]));
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[0])));
    EXPECT_FALSE(gtk_check_menu_item_get_inconsistent(GTK_CHECK_MENU_ITEM(items[0])));
    ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[1]));
    EXPECT_TRUE(gtk_check_menu_item_get_inconsistent(GTK_CHECK_MENU_ITEM(items[1])));
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[2]));
    EXPECT_FALSE(GTK_IS_CHECK_MENU_ITEM(items[3]));  // an item that is off shows no check box
    EXPECT_FALSE(gtk_widget_get_sensitive(items[3]));
    EXPECT_STREQ(gtk_label_get_text(labelOf(items[3])), "Off_and_out");  // no mnemonic
    EXPECT_STREQ(gtk_label_get_text(labelOf(items[4])), "Bold & plain");
    EXPECT_TRUE(gtk_label_get_use_markup(labelOf(items[4])));
    // gtk_label_get_label returns the source with its markup, while gtk_label_get_text above
    // returns only what is displayed.
    EXPECT_NE(std::string(gtk_label_get_label(labelOf(items[4]))).find("weight=\"bold\""), std::string::npos);
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(items[5]));
    ASSERT_TRUE(GTK_IS_BOX(box));
    GList* parts = gtk_container_get_children(GTK_CONTAINER(box));
    ASSERT_TRUE(GTK_IS_IMAGE(parts->data));
    GdkPixbuf* shownImage = gtk_image_get_pixbuf(GTK_IMAGE(parts->data));
    EXPECT_EQ(gdk_pixbuf_get_width(shownImage), 16);  // at its display size
    EXPECT_EQ(gdk_pixbuf_get_height(shownImage), 12);
    g_list_free(parts);
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[6]));
    ASSERT_TRUE(submenu);
    GList* inner = gtk_container_get_children(GTK_CONTAINER(submenu));
    EXPECT_EQ(g_list_length(inner), 1u);
    g_list_free(inner);
    gtk_widget_destroy(gtkMenu);
    // Destroying the menu takes the widgets apart; this then drops the reference the test itself
    // holds from buildGtkMenu.
    g_object_unref(gtkMenu);
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
