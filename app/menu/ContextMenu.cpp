// Context menus shown at a screen position.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::showContextMenuFromList(const List&) { log::write("context menu: not built yet"); }

}  // namespace kestrune
