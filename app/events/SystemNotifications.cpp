// Workspace, distributed, configuration-store and file-system notifications.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::setupSCNotification(const List&) {
    log::write("configuration-store notifications: not built yet");
}

void TarnwickAppDelegate::updateSCNotification() { log::write("configuration-store notifications: not built yet"); }

void TarnwickAppDelegate::setupFSEvent(const Value&) { log::write("file-system events: not built yet"); }

void TarnwickAppDelegate::registerNSWorkspaceNotificationn(const List&) {
    log::write("workspace notifications: not built yet");
}

void TarnwickAppDelegate::registerDistributedNotificationn(const List&) {
    log::write("distributed notifications: not built yet");
}

}  // namespace kestrune
