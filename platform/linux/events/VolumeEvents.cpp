/*
 * Turns three signals of GIO's volume monitor into notifications and posts them to the observer
 * registry. Nothing is connected until startIfNeeded() runs; after that each signal goes through
 * its static handler to post(), which reads the mount's path and name.
 */
#include "platform/linux/events/VolumeEvents.h"

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr const char* kDidMount = "NSWorkspaceDidMountNotification";
constexpr const char* kWillUnmount = "NSWorkspaceWillUnmountNotification";
constexpr const char* kDidUnmount = "NSWorkspaceDidUnmountNotification";

}  // namespace

// Only a reference is kept, so the registry has to outlive this object.
VolumeEvents::VolumeEvents(const ObserverRegistry& registry) : registry_(registry) {}

bool VolumeEvents::posts(const std::string& name) { return name == kDidMount || name == kWillUnmount || name == kDidUnmount; }

void VolumeEvents::startIfNeeded() {
    if (monitor_) return;
    // g_volume_monitor_get() returns a reference of our own, hence adopt. The monitor is declared
    // before the connections, so it is destroyed after them.
    monitor_ = GObjectRef<GVolumeMonitor>::adopt(g_volume_monitor_get());
    added_ = SignalConnection(monitor_.get(), g_signal_connect(monitor_.get(), "mount-added", G_CALLBACK(mountAdded), this));
    preUnmount_ = SignalConnection(
        monitor_.get(), g_signal_connect(monitor_.get(), "mount-pre-unmount", G_CALLBACK(mountPreUnmount), this));
    removed_ =
        SignalConnection(monitor_.get(), g_signal_connect(monitor_.get(), "mount-removed", G_CALLBACK(mountRemoved), this));
}

void VolumeEvents::post(const char* name, GMount* mount) const {
    PostedNotification notification;
    notification.name = name;
    GFile* root = g_mount_get_root(mount);
    // g_file_get_path() gives null for a root without a local path, as some network mounts have.
    // The notification is then posted without "NSDevicePath".
    if (gchar* path = root ? g_file_get_path(root) : nullptr) {
        notification.userInfo.set("NSDevicePath", Value(path));
        g_free(path);
    }
    if (root) g_object_unref(root);
    if (gchar* mountName = g_mount_get_name(mount)) {
        notification.userInfo.set("NSWorkspaceVolumeLocalizedNameKey", Value(mountName));
        g_free(mountName);
    }
    registry_.post(notification);
}

void VolumeEvents::mountAdded(GVolumeMonitor*, GMount* mount, gpointer self) {
    static_cast<VolumeEvents*>(self)->post(kDidMount, mount);
}
void VolumeEvents::mountPreUnmount(GVolumeMonitor*, GMount* mount, gpointer self) {
    static_cast<VolumeEvents*>(self)->post(kWillUnmount, mount);
}
void VolumeEvents::mountRemoved(GVolumeMonitor*, GMount* mount, gpointer self) {
    static_cast<VolumeEvents*>(self)->post(kDidUnmount, mount);
}

}  // namespace kestrune::platform::linuxdesktop
