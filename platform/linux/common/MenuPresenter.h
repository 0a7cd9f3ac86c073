#pragma once
// Shows built menus as GTK menus, one at a time: the pop-up and context menus, and the tray
// item's own menu for tray hosts that ask the item to show it. Implemented by menus/, handed to
// the tray by the backend's composition.

#include <memory>

#include "platform/api/ObservedDesktop.h"
#include "platform/api/Geometry.h"
#include "platform/api/Menu.h"

namespace kestrune::platform::linuxdesktop {

class MenuPresenter {
public:
    virtual ~MenuPresenter() = default;
    // Shows the menu with its top-left corner at the point (global coordinates: points from the
    // primary screen's top-left corner, y down), kept on screen. A menu open already closes
    // first, its didClose run. Returns at once; didClose and the chosen item's action come later
    // on the main thread.
    virtual void popUp(std::shared_ptr<Menu> menu, Point globalTopLeft, OpenMenuKind kind) = 0;
    // Closes the open menu, if any, its didClose run before this returns.
    virtual void dismissOpenMenu() = 0;
};

}  // namespace kestrune::platform::linuxdesktop
