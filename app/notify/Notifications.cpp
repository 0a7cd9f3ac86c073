// Posting notifications through Growl or the user notification centre.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::setNotificationPriority(const std::string&) { log::write("notifications: not built yet"); }

}  // namespace kestrune
