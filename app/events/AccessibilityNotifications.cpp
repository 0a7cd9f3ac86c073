// Accessibility notifications of other applications.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::setAXNotificationList(const List&) {
    log::write("accessibility notifications: not built yet");
}

}  // namespace kestrune
