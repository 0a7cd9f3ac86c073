// The menu-bar item's own menu and the pop-up menu shown at it.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::setStatusItemMenu(const List&, const Value*) { log::write("menu-bar item menu: not built yet"); }

void TarnwickAppDelegate::popUpStatusItemMenu(const List&, const Value*) {
    log::write("menu-bar item menu: not built yet");
}

}  // namespace kestrune
