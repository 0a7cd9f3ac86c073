// Context menus: built from the lines, shown a tenth of a second later at the place the lines
// chose, from an invisible carrier window that the menu's closing releases.
#include "app/core/ScreenRecords.h"
#include "app/core/TarnwickAppDelegate.h"
#include "app/menu/ContextMenuPlacement.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {
constexpr double kContextMenuDelaySeconds = 0.1;
}

void TarnwickAppDelegate::showContextMenuFromList(const List& menuLines) {
    std::shared_ptr<platform::Menu> menu = menuFromMenuRawTextArray(menuLines, "ContextMenu");
    // Each request is shown in turn; a later one closes an earlier one that is still open.
    const std::uint64_t request = nextContextMenuRequest++;
    pendingContextMenus.emplace(request, platform_.runLoop().performAfterDelay(kContextMenuDelaySeconds, [this, menu, request] {
        showContextMenu(menu);
        pendingContextMenus.erase(request);
    }));
}

void TarnwickAppDelegate::showContextMenu(const std::shared_ptr<platform::Menu>& menu) {
    const std::vector<platform::Screen> screenList = platform_.screens().screens();
    const platform::Point pointer = platform_.inputState().pointerLocation();
    // With the pointer on no screen the menu opens on the primary screen.
    const std::optional<platform::Screen> target = screen::screenOnCursor(pointer, screenList);
    const platform::Rect frame = target ? target->frame : screenList.empty() ? platform::Rect{} : screenList.front().frame;
    const platform::Point location =
        menu::contextMenuLocation(contextMenuX, contextMenuY, screen::globalPointFromFrameworkPoint(pointer, screenList),
                                  screen::carbonFrameRectFromCocoaFrameRect(frame, screenList));
    // The closing of an open menu releases the carrier, so it comes before the carrier is made.
    platform_.contextMenus().dismissOpenMenu();
    if (!contextMenuWindow) contextMenuWindow = platform_.contextMenus().createCarrierWindow();
    platform_.contextMenus().popUpContextMenu(menu, screen::globalPointFromFrameworkPoint(location, screenList),
                                              *contextMenuWindow);
}

}  // namespace kestrune
