#pragma once
// A distributed notification as a script or Noticewell sees it. On Linux it is a signal broadcast
// on the session bus; the desktop backend turns the signal into this form
// (platform/linux/common/SignalNotification.h):
//   name      "INTERFACE.MEMBER"
//   object    the object path
//   userInfo  "sender", "path", "interface", "member", then "arg0", "arg1"... in order.
// The user info is the raw one: the filter of NotificationUserInfo.h still applies.

#include <string>

#include "Library/value/Value.h"

namespace kestrune::notifications {

struct DistributedNotification {
    std::string name;
    Value object;
    Dictionary userInfo;
};

}  // namespace kestrune::notifications
