#pragma once
// Sleep, wake, power-off, session and screen-lock notifications from logind on the system bus:
//   NSWorkspaceWillSleepNotification, NSWorkspaceDidWakeNotification   PrepareForSleep true, false
//   NSWorkspaceWillPowerOffNotification                                 PrepareForShutdown true
//   NSWorkspaceSessionDidBecomeActiveNotification, ...DidResignActive   the session's Active
//   KestruneScreenDidLockNotification, KestruneScreenDidUnlockNotification  its LockedHint
// The session is the host's (GetSessionByPID), else $XDG_SESSION_ID's. Signals and property
// changes count only when they come from the owner of org.freedesktop.login1, since anyone can
// emit one. While WillSleep is observed a delay inhibitor is held, released once the observers
// have run, so that they run before the machine sleeps, and taken again on wake.

#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/events/ObserverRegistry.h"

namespace kestrune::platform::linuxdesktop {

class LogindEvents {
public:
    LogindEvents(GDBusConnection* systemBus, const ObserverRegistry& registry, std::string applicationName);
    ~LogindEvents();
    LogindEvents(const LogindEvents&) = delete;
    LogindEvents& operator=(const LogindEvents&) = delete;

    static bool posts(const std::string& name);
    // Starts following logind on first use; takes or releases the inhibitor as WillSleep is
    // observed or not.
    void observersChanged();

private:
    void nameAppeared(const gchar* owner);
    void nameVanished();
    void sessionFound(const std::string& path);
    void managerSignal(const gchar* sender, const gchar* member, GVariant* parameters);
    void sessionPropertiesChanged(const gchar* sender, GVariant* parameters);
    void sessionProperty(const std::string& name, GVariant* value);
    void post(const char* name) const;
    bool wantsInhibitor() const;
    void takeInhibitor();
    void releaseInhibitor();

    static void onNameAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self);
    static void onNameVanished(GDBusConnection*, const gchar*, gpointer self);
    static void onManagerSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
                                GVariant* parameters, gpointer self);
    static void onSessionSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, gpointer self);
    static void onSessionByPID(GObject* bus, GAsyncResult* result, gpointer self);
    static void onSessionByID(GObject* bus, GAsyncResult* result, gpointer self);
    static void onSessionProperties(GObject* bus, GAsyncResult* result, gpointer self);
    static void onInhibit(GObject* bus, GAsyncResult* result, gpointer self);

    GObjectRef<GDBusConnection> bus_;
    const ObserverRegistry& registry_;
    std::string applicationName_;
    GObjectRef<GCancellable> cancellable_;
    bool started_ = false;
    bool everAppeared_ = false;
    bool absenceLogged_ = false;
    WatchedBusName watch_;
    std::string owner_;
    std::string sessionPath_;
    SignalSubscription managerSignals_;
    SignalSubscription sessionSignals_;
    std::optional<bool> active_;
    std::optional<bool> locked_;
    int inhibitorFd_ = -1;
    bool inhibitorPending_ = false;
};

}  // namespace kestrune::platform::linuxdesktop
