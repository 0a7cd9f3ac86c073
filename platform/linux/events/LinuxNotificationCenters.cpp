/*
 * Joins the desktop's event sources to one workspace registry and hands distributed observers on
 * to the session-bus signals. A workspace observer goes into the registry first; its name then
 * decides whether logind or the volume monitor has to be started for it, while application changes
 * are followed from construction on. A name that none of these sources posts is still registered,
 * and logged once.
 */
#include "platform/linux/events/LinuxNotificationCenters.h"

#include <memory>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

const char* notificationNameOf(ApplicationChange::Kind kind) {
    switch (kind) {
        case ApplicationChange::Kind::launched: return "NSWorkspaceDidLaunchApplicationNotification";
        case ApplicationChange::Kind::terminated: return "NSWorkspaceDidTerminateApplicationNotification";
        case ApplicationChange::Kind::activated: return "NSWorkspaceDidActivateApplicationNotification";
        case ApplicationChange::Kind::deactivated: return "NSWorkspaceDidDeactivateApplicationNotification";
        case ApplicationChange::Kind::hidden: return "NSWorkspaceDidHideApplicationNotification";
        case ApplicationChange::Kind::unhidden: return "NSWorkspaceDidUnhideApplicationNotification";
    }
    return "";
}

// Compares against notificationNameOf, so the spelling lives in one place. A kind missing from
// this list would have its observers logged as silent although its notification is posted.
bool isFollowedApplicationNotification(const std::string& name) {
    for (auto kind : {ApplicationChange::Kind::launched, ApplicationChange::Kind::terminated,
                      ApplicationChange::Kind::activated, ApplicationChange::Kind::deactivated,
                      ApplicationChange::Kind::hidden, ApplicationChange::Kind::unhidden})
        if (name == notificationNameOf(kind)) return true;
    return false;
}

}  // namespace

LinuxNotificationCenters::LinuxNotificationCenters(const NotificationBuses& buses, RunningApplications& applications)
    : distributed_(buses.session), logind_(buses.system, workspace_, buses.applicationName), volumes_(workspace_) {
    // The callback uses workspace_ through this. applicationChanges_ is declared last, so it is
    // destroyed before workspace_ is.
    applicationChanges_ = applications.observe([this](const ApplicationChange& change) {
        PostedNotification notification;
        notification.name = notificationNameOf(change.kind);
        notification.application = change.application;
        workspace_.post(notification);
    });
}

LinuxNotificationCenters::~LinuxNotificationCenters() = default;

Handle LinuxNotificationCenters::addWorkspaceObserver(const std::string& name, NotificationObserver observer) {
    auto registration = std::make_shared<Handle>(workspace_.add(name, std::move(observer)));
    if (LogindEvents::posts(name)) {
        // The observer must already be in the registry here: logind_ looks there to see whether
        // WillSleep is observed.
        logind_.observersChanged();
        // Releasing the last sleep observer gives the sleep delay back.
        return Handle([registration, this] {
            // Reset before telling logind_, or the registry would still count this observer and
            // the sleep delay would stay held.
            registration->reset();
            logind_.observersChanged();
        });
    }
    if (VolumeEvents::posts(name))
        volumes_.startIfNeeded();
    else if (!isFollowedApplicationNotification(name))
        noteSilentName(name);
    return Handle([registration] { registration->reset(); });
}

Handle LinuxNotificationCenters::addDistributedObserver(const std::string& name, NotificationObserver observer) {
    return distributed_.observe(name, std::move(observer));
}

void LinuxNotificationCenters::noteSilentName(const std::string& name) {
    if (!silentNamesLogged_.insert(name).second) return;
    log::write("Workspace notifications: nothing on this desktop posts " + name + "; it stays silent");
}

}  // namespace kestrune::platform::linuxdesktop
