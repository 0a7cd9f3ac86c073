#include "platform/linux/events/LinuxNotificationCenters.h"

#include <memory>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

bool isApplicationNotification(const std::string& name) {
    for (const char* known : {"NSWorkspaceDidLaunchApplicationNotification", "NSWorkspaceDidTerminateApplicationNotification",
                              "NSWorkspaceDidActivateApplicationNotification",
                              "NSWorkspaceDidDeactivateApplicationNotification",
                              "NSWorkspaceDidHideApplicationNotification", "NSWorkspaceDidUnhideApplicationNotification"})
        if (name == known) return true;
    return false;
}

}  // namespace

LinuxNotificationCenters::LinuxNotificationCenters(const NotificationBuses& buses)
    : distributed_(buses.session), logind_(buses.system, workspace_, buses.applicationName), volumes_(workspace_) {}

LinuxNotificationCenters::~LinuxNotificationCenters() = default;

Handle LinuxNotificationCenters::addWorkspaceObserver(const std::string& name, NotificationObserver observer) {
    auto registration = std::make_shared<Handle>(workspace_.add(name, std::move(observer)));
    if (LogindEvents::posts(name)) {
        logind_.observersChanged();
        // Releasing the last sleep observer gives the sleep delay back.
        return Handle([registration, this] {
            registration->reset();
            logind_.observersChanged();
        });
    }
    if (VolumeEvents::posts(name))
        volumes_.startIfNeeded();
    else
        noteSilentName(name);
    return Handle([registration] { registration->reset(); });
}

Handle LinuxNotificationCenters::addDistributedObserver(const std::string& name, NotificationObserver observer) {
    return distributed_.observe(name, std::move(observer));
}

void LinuxNotificationCenters::noteSilentName(const std::string& name) {
    if (!silentNamesLogged_.insert(name).second) return;
    if (isApplicationNotification(name))
        log::write("Workspace notifications: " + name +
                   " needs the desktop's running applications, which are not followed yet; it stays silent");
    else
        log::write("Workspace notifications: nothing on this desktop posts " + name + "; it stays silent");
}

}  // namespace kestrune::platform::linuxdesktop
