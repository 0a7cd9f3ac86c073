// The web views' shared cache of responses.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::removeAllCachedResponses() { log::write("web view cache: not built yet"); }

}  // namespace kestrune
