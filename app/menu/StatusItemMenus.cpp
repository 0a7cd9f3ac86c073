// The menu-bar item's own menu, the pop-up menu shown at it, and what every built menu reports:
// the choice of an item, the closing of a root menu, and the launch-at-login switch.
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

void TarnwickAppDelegate::setStatusItemMenu(const List& menuLines, const Value* length) {
    platform::StatusItem& item = statusItemWithLength(length);
    item.setMenu(menuLines.empty() ? nullptr : menuFromMenuRawTextArray(menuLines, "Menu"));
}

void TarnwickAppDelegate::popUpStatusItemMenu(const List& menuLines, const Value* length) {
    std::shared_ptr<platform::Menu> menu = menuFromMenuRawTextArray(menuLines, "PopupMenu");
    statusItemWithLength(length).popUpStatusItemMenu(std::move(menu));
}

void TarnwickAppDelegate::selectMenu(platform::MenuItem& item) {
    // The event shortcut passes no arguments, so the gate is asked here.
    if (isDoEvent("selectmenuitem"))
        doAppleScriptWithFunction("doselectmenuitem", List{Value(item.title), Value(Number::int32(item.tag))});
}

void TarnwickAppDelegate::menuDidClose(platform::Menu&) {
    // Whichever root menu closed, a context menu's carrier is no longer needed.
    contextMenuWindow.reset();
    doAppleScriptWithEvent("menudidclose");
}

void TarnwickAppDelegate::chooseLaunchAutomaticallyOnLogin(platform::MenuItem& item) {
    const bool enable = item.state != platform::MenuItemState::on;
    item.state = enable ? platform::MenuItemState::on : platform::MenuItemState::off;
    setLaunchAutomaticallyOnLogin(enable);
}

void TarnwickAppDelegate::setLaunchAutomaticallyOnLogin(bool enabled) {
    platform::LoginItems& loginItems = platform_.loginItems();
    if (enabled)
        loginItems.add(bundlePath_);
    else
        loginItems.remove(bundlePath_);
}

bool TarnwickAppDelegate::isLaunchAutomaticallyOnLogin() { return platform_.loginItems().contains(bundlePath_); }

}  // namespace kestrune
