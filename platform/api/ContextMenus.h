#pragma once
// Menus shown anywhere on the screen. A tray application has no window of its own to show them
// from, so a context menu is shown from an invisible carrier window that the caller owns and
// releases once the menu has closed.

#include <memory>

#include "platform/api/Geometry.h"
#include "platform/api/Menu.h"

namespace kestrune::platform {

// A borderless, transparent 1 x 1 window that takes no mouse events and is never put on screen.
class CarrierWindow {
public:
    virtual ~CarrierWindow();
};

class ContextMenus {
public:
    virtual ~ContextMenus();
    virtual std::unique_ptr<CarrierWindow> createCarrierWindow() = 0;
    // Closes the built menu that is open, if any, as a click elsewhere would: its didClose runs
    // before this returns. Showing a context menu over an open one would close that one from
    // within the showing, after the caller had set up its carrier.
    virtual void dismissOpenMenu() = 0;
    // Shows the menu with its top-left corner at the location (framework coordinates). Returns
    // at once; the menu's didClose and the chosen item's action come later on the main thread.
    virtual void popUpContextMenu(std::shared_ptr<Menu> menu, Point location, CarrierWindow& carrier) = 0;
};

}  // namespace kestrune::platform
