// Global hot keys.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::registerHotKey(const Value&) { log::write("hot keys: not built yet"); }

void TarnwickAppDelegate::removeHotKey(const Value&) { log::write("hot keys: not built yet"); }

}  // namespace kestrune
