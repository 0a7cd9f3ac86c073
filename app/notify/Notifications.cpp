// Posting notifications: the post command, the choice of channel, and each channel's post.
#include <exception>
#include <functional>

#include "Library/Log.h"
#include "Library/image/ImageUtilities.h"
#include "app/core/TarnwickAppDelegate.h"
#include "app/notify/NotificationRecord.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

constexpr double kQuitFlushSeconds = 1.0;

// A click arrives from the desktop's main loop, not through a command: a failure stops here, logged.
void atNotificationBoundary(const std::function<void()>& click) {
    try {
        click();
    } catch (const std::exception& error) {
        log::write(std::string("Notifications: a click failed: ") + error.what());
    }
}

}  // namespace

void TarnwickAppDelegate::setNotificationPriority(const std::string& priority) {
    // Only the exact text "Growl" has an effect; other text leaves the order of the channels as it
    // was.
    if (priority == "Growl") isPostFirstGrowl = 1;
}

void TarnwickAppDelegate::handleAppleEvent_postNotification(const CommandRequest& request, CommandReply&) {
    // Read as a record, a text would be an empty record: only a record posts.
    const Value* parameter = request.value();
    const Dictionary* record = parameter ? parameter->dictionary() : nullptr;
    if (!record) return;
    // A channel that accepts never hands over, whether or not the notification is shown.
    if (isPostFirstGrowl) {
        // A non-zero result means the channel declined, and the other one is tried once. A record
        // whose "postnotificationtype" names neither channel is declined by both, so nothing is
        // posted.
        if (postGrowlNotification(*record) != 0) postUserNotification(*record);
    } else {
        if (postUserNotification(*record) != 0) postGrowlNotification(*record);
    }
}

// Returns -1 when the record asks for another channel and 0 once the notification has been handed
// to Growl.
int TarnwickAppDelegate::postGrowlNotification(const Dictionary& record) {
    const notify::NotificationFields fields(record);
    // The has() test separates an absent type, which any channel may take, from one that is not
    // text, which yields no value, differs from "Growl" and is declined.
    if (auto type = fields.text("postnotificationtype"); fields.has("postnotificationtype") && type != "Growl")
        return -1;
    platform::Growl& growl = platform_.growl();
    // The first post taken by this channel fixes the names and the delegate;
    // "notificationnamelist" in later records is not read. The names are stored before setDelegate
    // so that the registration callback finds them whenever it is called.
    if (!growlNotifiNameArray) {
        growlNotifiNameArray = notify::growlNotificationNames(fields);
        growlDelegate = growl.setDelegate({
            [this] { return registrationDictionaryForGrowl(); },
            [this](const Value& clickContext) {
                // The click context is the whole record set below, so the same click code serves
                // both channels.
                atNotificationBoundary([&] { growlNotificationWasClicked(clickContext); });
            },
        });
    }
    platform::GrowlNotification notification;
    notification.title = fields.text("title").value_or("");
    notification.description = notify::growlDescription(fields);
    // The fallback is the same name that is registered when a record lists none.
    notification.notificationName = fields.text("notificationname").value_or(notify::kDefaultGrowlNotificationName);
    // Only the image that is shown is made.
    const auto icon = [&]() -> std::optional<Image> {
        const auto name = fields.nonEmptyText("icon");
        return name ? iconImageWithPath(*name) : std::nullopt;
    };
    const auto image = [&]() -> std::optional<Image> {
        const auto source = fields.nonEmptyText("image");
        return source ? imageWithPathOrURL(*source) : std::nullopt;
    };
    // The second source is tried when the first is absent, empty or gives no image, so a record
    // with a broken "image" and a good "icon" still shows the icon.
    if (notify::growlPrefersImage(fields)) {
        notification.icon = image();
        if (!notification.icon) notification.icon = icon();
    } else {
        notification.icon = icon();
        if (!notification.icon) notification.icon = image();
    }
    notification.priority = 0;
    notification.sticky = notify::growlSticky(fields);
    notification.clickContext = Value(record);
    notification.identifier = fields.text("identifier");
    growl.notify(std::move(notification));
    return 0;
}

// Answers Growl's request for the application's name and its notification names. An absent or
// empty localized name is replaced by the bundle's file name without its extension: "Demo.app"
// gives "Demo".
platform::GrowlRegistration TarnwickAppDelegate::registrationDictionaryForGrowl() {
    platform::GrowlRegistration registration;
    const auto host = platform_.workspace().currentApplication();
    registration.applicationName = host.localizedName && !host.localizedName->empty()
                                       ? *host.localizedName
                                       : bundlePath_.filename().replace_extension().string();
    // The default covers a request that comes before any names are stored.
    const std::vector<std::string> names =
        growlNotifiNameArray.value_or(std::vector<std::string>{notify::kDefaultGrowlNotificationName});
    registration.allNotifications = names;
    // Every registered name is also enabled by default.
    registration.defaultNotifications = names;
    return registration;
}

// Returns -1 when the centre is unavailable or the record asks for another channel. Both tests
// come before the delegate is set, so a declined record leaves no delegate behind.
int TarnwickAppDelegate::postUserNotification(const Dictionary& record) {
    platform::UserNotificationCenter& center = platform_.userNotificationCenter();
    if (!center.isAvailable()) return -1;
    const notify::NotificationFields fields(record);
    if (auto type = fields.text("postnotificationtype");
        fields.has("postnotificationtype") && type != "UserNotification")
        return -1;
    // Set once, and before the first notification is scheduled, so that a click on that one
    // already has a receiver. deliverWaitingNotifications also takes its presence as the sign that
    // this channel is in use.
    if (!userNotificationCenterDelegate) {
        userNotificationCenterDelegate = center.setDelegate(
            [this](const platform::NotificationActivation& activation) {
                atNotificationBoundary([&] { userNotificationCenter_didActivateNotification(activation); });
            });
    }
    center.scheduleNotification(notify::userNotificationFromRecord(record));
    return 0;
}

void TarnwickAppDelegate::deliverWaitingNotifications() {
    // Without a delegate the centre is not asked at all.
    if (!userNotificationCenterDelegate) return;
    platform::UserNotificationCenter& center = platform_.userNotificationCenter();
    std::size_t waiting = 0;
    // The centre's list can hold delivered notifications too, so only the others are counted:
    // three entries with one delivered make two waiting. With none waiting, quitting goes on
    // without a log line or a flush.
    for (const auto& scheduled : center.notifications())
        if (!scheduled.delivered) ++waiting;
    if (waiting == 0) return;
    log::write("Notifications: quitting; " + std::to_string(waiting) +
               " notification(s) still waiting for their delivery time are shown now");
    center.deliverWaitingNotifications(kQuitFlushSeconds);
}

}  // namespace kestrune
