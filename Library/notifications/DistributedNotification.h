#pragma once
// A distributed notification as a script or Noticewell sees it, and the names it can be posted
// under. On Linux it is a signal broadcast on the session bus; the desktop backend turns the
// signal into this form (platform/linux/common/SignalNotification.h):
//   name      "INTERFACE.MEMBER"
//   object    the object path
//   userInfo  "sender", "path", "interface", "member", then "arg0", "arg1"... in order.
// The user info is the raw one: the filter of NotificationUserInfo.h still applies.

#include <optional>
#include <string>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune::notifications {

struct DistributedNotification {
    std::string name;
    Value object;
    Dictionary userInfo;
};

struct SignalName {
    std::string interfaceName;
    std::string memberName;
};
// The interface and member of "INTERFACE.MEMBER", split at the last dot; nothing when either part
// is no valid name: an interface is two or more elements joined by dots, a member one element, an
// element letters, digits and _ not starting with a digit, each name at most 255 characters.
std::optional<SignalName> signalNameFromNotificationName(std::string_view name);

}  // namespace kestrune::notifications
