#pragma once
// Mounts from GIO's volume monitor as workspace notifications: NSWorkspaceDidMountNotification,
// NSWorkspaceWillUnmountNotification (only when a GIO program announces the unmount) and
// NSWorkspaceDidUnmountNotification, with "NSDevicePath" (the mount's root) and
// "NSWorkspaceVolumeLocalizedNameKey" (its name).

#include <gio/gio.h>

#include <string>

#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/events/ObserverRegistry.h"

namespace kestrune::platform::linuxdesktop {

class VolumeEvents {
public:
    explicit VolumeEvents(const ObserverRegistry& registry);

    static bool posts(const std::string& name);
    // Connects to the volume monitor on first use, since it starts the desktop's volume services.
    void startIfNeeded();

private:
    void post(const char* name, GMount* mount) const;
    static void mountAdded(GVolumeMonitor*, GMount* mount, gpointer self);
    static void mountPreUnmount(GVolumeMonitor*, GMount* mount, gpointer self);
    static void mountRemoved(GVolumeMonitor*, GMount* mount, gpointer self);

    const ObserverRegistry& registry_;
    GObjectRef<GVolumeMonitor> monitor_;
    SignalConnection added_, preUnmount_, removed_;
};

}  // namespace kestrune::platform::linuxdesktop
