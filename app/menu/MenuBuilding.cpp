// The menu description language and the items added to built menus.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::setAutoAddQuitMenuItem(bool) { log::write("menu building: not built yet"); }

void TarnwickAppDelegate::setAutoAddLaunchAutomaticallyOnLoginMenuItem(bool) {
    log::write("menu building: not built yet");
}

void TarnwickAppDelegate::setAutoAddQuitMenuItemMenuTypes(const List&) { log::write("menu building: not built yet"); }

void TarnwickAppDelegate::setAutoAddLaunchAutomaticallyOnLoginMenuItemMenuTypes(const List&) {
    log::write("menu building: not built yet");
}

void TarnwickAppDelegate::setAutoAddVersionMenuItem(bool) { log::write("menu building: not built yet"); }

void TarnwickAppDelegate::setAutoAddVersionMenuItemMenuTypes(const List&) {
    log::write("menu building: not built yet");
}

}  // namespace kestrune
