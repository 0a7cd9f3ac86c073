/*
 * Decides whether a notification is written and renders its text. entryFor() reduces it to a key,
 * looks that up in checkedDic, which keeps its keys as long as the log lives, and calls
 * entryText() only for what passes.
 */
#include "monitor/NotificationLog.h"

#include "Library/value/Description.h"

namespace kestrune::monitor {

namespace {

// The object is a text or nothing; nothing prints as the platform's null description did.
std::string objectDescription(const Value& object) { return object.isMissingValue() ? "(null)" : describe(object); }

// User info is no part of the key, so the same signal with different arguments counts as a repeat.
// Without an object the key is the bare name.
std::string notificationKey(const notifications::DistributedNotification& notification) {
    if (notification.object.isMissingValue()) return notification.name;
    return notification.name + describe(notification.object);
}

}  // namespace

std::string NotificationLog::entryText(const notifications::DistributedNotification& notification) {
    return "name: " + notification.name + "\nobject: " + objectDescription(notification.object) +
           "\nuserInfo: " + describe(Value(notification.userInfo)) + "\n\n--\n\n";
}

std::optional<std::string> NotificationLog::entryFor(const notifications::DistributedNotification& notification) {
    const std::string key = notificationKey(notification);
    if (checkedDic.contains(key)) {
        if (dontPrintSameNotification_) return std::nullopt;
    } else {
        checkedDic.insert(key);
    }
    return entryText(notification);
}

}  // namespace kestrune::monitor
