#include "platform/linux/common/LaunchContexts.h"

#include <gdk/gdk.h>

namespace kestrune::platform::linuxdesktop {

GObjectRef<GAppLaunchContext> launchContextFor(const LaunchContext& context) {
    GdkDisplay* display = gdk_display_get_default();
    if (!context.activationToken && display)
        return GObjectRef<GAppLaunchContext>::adopt(
            G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
    auto launch = GObjectRef<GAppLaunchContext>::adopt(g_app_launch_context_new());
    g_app_launch_context_setenv(launch.get(), "XDG_ACTIVATION_TOKEN", context.activationToken->c_str());
    g_app_launch_context_setenv(launch.get(), "DESKTOP_STARTUP_ID", context.activationToken->c_str());
    return launch;
}

}  // namespace kestrune::platform::linuxdesktop
