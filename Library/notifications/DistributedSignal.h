#pragma once
// Distributed notifications are D-Bus signals broadcast on the session bus. One rule turns a
// signal into the notification a script or the monitor sees:
//   name      "INTERFACE.MEMBER"
//   object    the object path
//   userInfo  "sender" (the unique bus name), "path", "interface", "member", then "arg0",
//             "arg1"... in order: strings, object paths and signatures as text; integers (64-bit
//             kept), doubles and bytes as numbers; booleans as booleans; a variant as its
//             content; arrays, structures and dictionaries as their JSON text (dictionary keys
//             as text), so that they pass the text-and-number filter and JSON.parse reads them.
// The user info is the raw one: the filter of NotificationUserInfo.h still applies.

#include <optional>
#include <string>
#include <string_view>

#include "Library/value/Value.h"

typedef struct _GVariant GVariant;

namespace kestrune::notifications {

struct DistributedNotification {
    std::string name;
    Value object;
    Dictionary userInfo;
};

// parameters is the signal's tuple, or null for a signal without arguments.
DistributedNotification distributedNotificationFromSignal(std::string_view sender, std::string_view objectPath,
                                                          std::string_view interfaceName, std::string_view memberName,
                                                          GVariant* parameters);

// One argument's value by the rule above.
Value valueFromSignalArgument(GVariant* argument);

struct SignalName {
    std::string interfaceName;
    std::string memberName;
};
// The interface and member of "INTERFACE.MEMBER", split at the last dot; nothing when either part
// is no valid D-Bus name.
std::optional<SignalName> signalNameFromNotificationName(std::string_view name);

}  // namespace kestrune::notifications
