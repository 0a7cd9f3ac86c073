#pragma once
// The one rule from a signal broadcast on the session bus to the distributed notification a
// script or Noticewell sees:
//   name      "INTERFACE.MEMBER"
//   object    the object path
//   userInfo  "sender" (the unique bus name), "path", "interface", "member", then "arg0",
//             "arg1"... in order: strings, object paths and signatures as text; integers (64-bit
//             kept), doubles and bytes as numbers; booleans as booleans; a variant as its
//             content; arrays, structures and dictionaries as their JSON text (dictionary keys
//             as text), so that they pass the text-and-number filter and JSON.parse reads them.

#include <gio/gio.h>

#include <string_view>

#include "Library/notifications/DistributedNotification.h"

namespace kestrune::platform::linuxdesktop {

// parameters is the signal's tuple, or null for a signal without arguments.
notifications::DistributedNotification distributedNotificationFromSignal(std::string_view sender,
                                                                         std::string_view objectPath,
                                                                         std::string_view interfaceName,
                                                                         std::string_view memberName,
                                                                         GVariant* parameters);

// One argument's value by the rule above.
Value valueFromSignalArgument(GVariant* argument);

}  // namespace kestrune::platform::linuxdesktop
