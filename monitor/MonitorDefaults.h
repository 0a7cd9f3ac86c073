#pragma once
// Noticewell's one default, "dontPrintSameNotification", in its own defaults domain
// ($XDG_CONFIG_HOME/kestrune/org.kestrune.Noticewell.plist, the host's defaults format).

#include "platform/api/UserDefaults.h"

namespace kestrune::monitor {

constexpr const char* kBundleIdentifier = "org.kestrune.Noticewell";

// True unless the defaults hold the key as a boolean (or integer) that is off. A value of another
// kind gives true, and is logged.
bool dontPrintSameNotification(const platform::UserDefaults& defaults);

}  // namespace kestrune::monitor
