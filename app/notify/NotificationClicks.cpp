// What a click on a notification does: the record's actions, in a fixed order.
#include "Library/Log.h"
#include "app/automation/RunningApplicationLookup.h"
#include "app/core/TarnwickAppDelegate.h"
#include "app/notify/NotificationRecord.h"
#include "platform/api/Platform.h"

namespace kestrune {

void TarnwickAppDelegate::userNotificationCenter_didActivateNotification(
    const platform::NotificationActivation& activation) {
    platform_.userNotificationCenter().removeDeliveredNotification(activation.id);
    if (activation.type == platform::ActivationType::dismissed) return;
    growlNotificationWasClicked(activation.userInfo, {activation.activationToken});
}

void TarnwickAppDelegate::growlNotificationWasClicked(const Value& record, const platform::LaunchContext& context) {
    const Dictionary* recordAsSent = record.dictionary();
    if (!recordAsSent) return;
    const notify::NotificationFields fields(*recordAsSent);
    platform::WorkspaceRequests& requests = platform_.workspaceRequests();
    // Each action stands alone: one whose target fails is logged where it fails, and the rest run.
    if (auto url = fields.text("openurl")) requests.openURL(*url, context);
    if (auto path = fields.text("selectfile")) requests.selectFile(*path, context);
    if (auto path = fields.text("openfile")) requests.openFile(*path, context);
    if (auto name = fields.text("activateapp")) {
        const auto found = runningApplicationsWithNameOrBundleIdentifier(platform_.workspace(), *name);
        if (found.empty())
            log::write("Notification click: no running application is named \"" + *name + "\"");
        else
            requests.activateApplication(found.front(), context);
    }
    if (auto name = fields.text("launchapp")) requests.launchApplication(*name, context);
    if (auto query = fields.text("spotlight")) requests.showSearchResults(*query, context);
    // The gate is not asked: a click on the script's own notification always reaches it.
    if (auto handler = fields.text("handler")) doAppleScriptWithFunction("doNotification" + *handler, {record});
}

}  // namespace kestrune
