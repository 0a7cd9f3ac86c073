#pragma once
// What Noticewell writes for each notification, and which ones it has seen: a notification's key
// is its name followed by its object text, and with "dontPrintSameNotification" on a key seen
// before is not written again.

#include <optional>
#include <string>
#include <unordered_set>

#include "Library/notifications/DistributedNotification.h"

namespace kestrune::monitor {

class NotificationLog {
public:
    explicit NotificationLog(bool dontPrintSameNotification) : dontPrintSameNotification_(dontPrintSameNotification) {}

    // The entry to append, or nothing when this key was seen and repeats are not written.
    // userInfo is what a handler of the notification receives.
    std::optional<std::string> entryFor(const notifications::DistributedNotification& notification);

    static std::string entryText(const notifications::DistributedNotification& notification);

private:
    bool dontPrintSameNotification_;
    std::unordered_set<std::string> checkedDic;
};

}  // namespace kestrune::monitor
