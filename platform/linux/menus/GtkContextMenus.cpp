/*
 * Asks for the current monitor layout at each call to turn the framework point into global
 * coordinates, then passes the menu on to the presenter, leaving the carrier argument unused.
 */
#include "platform/linux/menus/GtkContextMenus.h"

#include "platform/linux/common/MonitorLayout.h"

namespace kestrune::platform::linuxdesktop {

namespace {

class CarrierStandIn : public CarrierWindow {};

}  // namespace

std::unique_ptr<CarrierWindow> GtkContextMenus::createCarrierWindow() { return std::make_unique<CarrierStandIn>(); }

void GtkContextMenus::popUpContextMenu(std::shared_ptr<Menu> menu, Point location, CarrierWindow&) {
    presenter_.popUp(std::move(menu), MonitorLayout::current().globalFromFramework(location), OpenMenuKind::contextMenu);
}

}  // namespace kestrune::platform::linuxdesktop
