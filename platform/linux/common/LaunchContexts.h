#pragma once
// How what a user's action starts learns of that action.

#include <gio/gio.h>

#include "platform/api/WorkspaceRequests.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

// The action's activation token goes to what it starts, under both names programs read it by;
// without one, GDK's context starts the program with a startup notification of its own.
GObjectRef<GAppLaunchContext> launchContextFor(const LaunchContext& context);

}  // namespace kestrune::platform::linuxdesktop
