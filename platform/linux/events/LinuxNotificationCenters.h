#pragma once
// The desktop's notification centres: distributed notifications are session-bus signals;
// workspace notifications come from logind (sleep, wake, power-off, session, screen lock) and
// GIO's volume monitor (mounts); launch, terminate, activate, deactivate, hide and unhide come
// from the desktop's running applications. A name nothing posts stays silent; observing one says
// so once.

#include <gio/gio.h>

#include <set>
#include <string>

#include "platform/api/SystemNotifications.h"
#include "platform/linux/common/RunningApplications.h"
#include "platform/linux/events/DistributedSignals.h"
#include "platform/linux/events/LogindEvents.h"
#include "platform/linux/events/ObserverRegistry.h"
#include "platform/linux/events/VolumeEvents.h"

namespace kestrune::platform::linuxdesktop {

struct NotificationBuses {
    GDBusConnection* session = nullptr;  // either may be null
    GDBusConnection* system = nullptr;
    std::string applicationName;         // how logind names our sleep delay
};

class LinuxNotificationCenters : public NotificationCenters {
public:
    LinuxNotificationCenters(const NotificationBuses& buses, RunningApplications& applications);
    ~LinuxNotificationCenters() override;

    Handle addWorkspaceObserver(const std::string& name, NotificationObserver observer) override;
    Handle addDistributedObserver(const std::string& name, NotificationObserver observer) override;

private:
    void noteSilentName(const std::string& name);

    ObserverRegistry workspace_;
    DistributedSignals distributed_;
    LogindEvents logind_;
    VolumeEvents volumes_;
    std::set<std::string> silentNamesLogged_;
    Handle applicationChanges_;
};

}  // namespace kestrune::platform::linuxdesktop
