// The tray without a session bus: no item on any panel, but the look is kept for state and the
// menus the host shows itself still show.
#include <gtest/gtest.h>

#include "platform/linux/tray/Tray.h"

namespace kestrune::platform::linuxdesktop {
namespace {

// Stands in for the host's own menu display and keeps what it was asked to show. It holds the menu
// by shared pointer, so a test can still look at it after the call. It never closes a menu by
// itself; a test that needs the closing calls didClose.
class RecordingMenus : public MenuPresenter {
public:
    void popUp(std::shared_ptr<Menu> menu, Point at, OpenMenuKind kind) override { shown.push_back({std::move(menu), at, kind}); }
    void dismissOpenMenu() override {}
    struct Shown {
        std::shared_ptr<Menu> menu;
        Point at;
        OpenMenuKind kind;
    };
    std::vector<Shown> shown;
};

TEST(TrayWithoutBus, KeepsTheLookAndShowsItsOwnMenus) {
    RecordingMenus menus;
    // The null pointer is the missing bus. The presenter is declared before the tray and so
    // outlives it.
    Tray tray(TrayContext{nullptr, "org.example.app", "Example", menus});
    EXPECT_FALSE(tray.statusItem());

    auto item = tray.statusItemWithLength(squareStatusItemLength);
    item->setTitle("Hello");
    item->setToolTip("tip");
    item->sendActionOn(mouseMask::leftMouseDown);
    auto menu = std::make_shared<Menu>();
    item->setMenu(menu);
    const auto look = tray.statusItem();
    ASSERT_TRUE(look);
    EXPECT_EQ(look->title, "Hello");
    EXPECT_EQ(look->toolTip, "tip");
    EXPECT_EQ(look->length, squareStatusItemLength);
    EXPECT_EQ(look->sendActionOnMask, mouseMask::leftMouseDown);
    EXPECT_EQ(look->menu, menu);
    EXPECT_FALSE(tray.openMenu()) << "no panel has it open";

    auto popUp = std::make_shared<Menu>();
    popUp->addItem(std::make_shared<MenuItem>("Now"));
    item->popUpStatusItemMenu(popUp);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0].kind, OpenMenuKind::popUpMenu);
    // The items are compared rather than the menu pointers, because what is shown need not be the
    // very object that was passed in.
    EXPECT_EQ(menus.shown[0].menu->items, popUp->items);

    // A re-created item starts blank.
    item.reset();
    // Letting go of the item must clear the kept look, or "Hello" would turn up in the next one.
    EXPECT_FALSE(tray.statusItem());
    item = tray.statusItemWithLength(variableStatusItemLength);
    EXPECT_EQ(tray.statusItem()->title, "");
}

TEST(TrayWithoutBus, ThePopUpsClosingReachesTheMenusDelegate) {
    RecordingMenus menus;
    Tray tray(TrayContext{nullptr, "org.example.app", "Example", menus});
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    auto popUp = std::make_shared<Menu>();
    int closings = 0;
    Menu* closed = nullptr;
    popUp->didClose = [&](Menu& menu) {
        ++closings;
        closed = &menu;
    };
    item->popUpStatusItemMenu(popUp);
    ASSERT_EQ(menus.shown.size(), 1u);
    // Plays the presenter's part by reporting the closing on the menu it was given. The caller's
    // delegate must run once and receive popUp, even if the shown menu is another object.
    menus.shown[0].menu->didClose(*menus.shown[0].menu);
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(closed, popUp.get()) << "the delegate hears of its own menu";
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
