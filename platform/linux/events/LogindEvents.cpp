/*
 * Turns logind's D-Bus signals into workspace notifications and holds a sleep delay while
 * WillSleep is observed. The first observersChanged starts a watch on logind's bus name. When the
 * name appears, the manager's signals are subscribed and the session is looked up by a chain of
 * asynchronous calls, which ends by subscribing to the session's property changes and reading its
 * starting state. owner_ is the shared gate: while it is empty, signals are dropped and no delay
 * is requested. When the name vanishes this state is cleared, so a returning logind goes through
 * the same path again.
 */
#include "platform/linux/events/LogindEvents.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

constexpr const char* kWillSleep = "NSWorkspaceWillSleepNotification";
constexpr const char* kDidWake = "NSWorkspaceDidWakeNotification";
constexpr const char* kWillPowerOff = "NSWorkspaceWillPowerOffNotification";
constexpr const char* kBecameActive = "NSWorkspaceSessionDidBecomeActiveNotification";
constexpr const char* kResignedActive = "NSWorkspaceSessionDidResignActiveNotification";
constexpr const char* kDidLock = "KestruneScreenDidLockNotification";
constexpr const char* kDidUnlock = "KestruneScreenDidUnlockNotification";

// A reply to a call made with our cancellable: null after the object went (then untouched).
GVariant* finishCall(GObject* bus, GAsyncResult* result, GError** error) {
    return g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error);
}

// The cancellable is cancelled in the destructor alone, so this error means that the object behind
// the user data is gone. Reply callbacks must test it before they use that pointer.
bool isCancelled(const GErrorHolder& error) { return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

LogindEvents::LogindEvents(GDBusConnection* systemBus, const ObserverRegistry& registry, std::string applicationName)
    : bus_(GObjectRef<GDBusConnection>::retain(systemBus)),
      registry_(registry),
      applicationName_(std::move(applicationName)),
      cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {}

LogindEvents::~LogindEvents() {
    // Calls still in flight then finish as cancelled, and their callbacks return without touching
    // this object.
    g_cancellable_cancel(cancellable_.get());
    releaseInhibitor();
}

bool LogindEvents::posts(const std::string& name) {
    static const std::set<std::string> names{kWillSleep,     kDidWake,        kWillPowerOff, kBecameActive,
                                             kResignedActive, kDidLock, kDidUnlock};
    return names.contains(name);
}

// Call it after the registry has changed, since the choice at the end reads the registry. The
// watch is set up once; later calls just adjust the delay.
void LogindEvents::observersChanged() {
    if (!started_) {
        started_ = true;
        if (!bus_) {
            log::write("Workspace notifications: there is no system bus; sleep, wake, power-off, session and "
                       "screen-lock notifications stay silent");
            return;
        }
        watch_ = WatchedBusName(g_bus_watch_name_on_connection(bus_.get(), kLogind, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                               onNameAppeared, onNameVanished, this, nullptr));
    }
    // On the first call owner_ is still empty, so takeInhibitor returns at once and nameAppeared
    // asks again later. Without a system bus owner_ stays empty for good, which keeps later calls
    // from using the null bus_.
    if (wantsInhibitor())
        takeInhibitor();
    else
        releaseInhibitor();
}

void LogindEvents::onNameAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    static_cast<LogindEvents*>(self)->nameAppeared(owner);
}

void LogindEvents::onNameVanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<LogindEvents*>(self)->nameVanished();
}

void LogindEvents::nameAppeared(const gchar* owner) {
    everAppeared_ = true;
    // This is the unique bus name, such as ":1.7", which the bus puts in as the sender of a
    // signal. The well-known name would not match in the sender checks.
    owner_ = owner;
    managerSignals_ = SignalSubscription(
        bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), kLogind, kManager, nullptr, kManagerPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, onManagerSignal, this, nullptr));
    g_dbus_connection_call(bus_.get(), kLogind, kManagerPath, kManager, "GetSessionByPID",
                           g_variant_new("(u)", guint32(getpid())), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable_.get(), onSessionByPID, this);
    // Serves observers that were added before logind was there, and takes the delay again after a
    // logind restart.
    if (wantsInhibitor()) takeInhibitor();
}

void LogindEvents::nameVanished() {
    // The flag is exchanged only if logind has not appeared yet, so a restart of a logind seen
    // before logs nothing.
    if (!everAppeared_ && !std::exchange(absenceLogged_, true))
        log::write("Workspace notifications: logind (org.freedesktop.login1) is not on the system bus; sleep, wake, "
                   "power-off, session and screen-lock notifications stay silent until it is");
    owner_.clear();
    sessionPath_.clear();
    managerSignals_.reset();
    sessionSignals_.reset();
    // The old values say nothing about a new logind; its GetAll reply fills them in again.
    active_.reset();
    locked_.reset();
    releaseInhibitor();
}

void LogindEvents::onSessionByPID(GObject* bus, GAsyncResult* result, gpointer data) {
    GErrorHolder error;
    GVariant* reply = finishCall(bus, result, error.out());
    if (isCancelled(error)) return;
    auto* self = static_cast<LogindEvents*>(data);
    if (reply) {
        const gchar* path = nullptr;
        // "&o" borrows the string from the reply, so sessionFound has to run before the unref. It
        // keeps its own copy in sessionPath_.
        g_variant_get(reply, "(&o)", &path);
        self->sessionFound(path);
        g_variant_unref(reply);
        return;
    }
    // A process can run outside any login session, for example as a user service, and then the
    // lookup by PID fails. The environment variable is the second and last attempt.
    const char* id = std::getenv("XDG_SESSION_ID");
    if (!id || !*id) {
        log::write(std::string("Workspace notifications: logind knows no session of this process (") +
                   error.message() + ") and XDG_SESSION_ID is not set; session and lock notifications stay silent");
        return;
    }
    g_dbus_connection_call(self->bus_.get(), kLogind, kManagerPath, kManager, "GetSession", g_variant_new("(s)", id),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_.get(), onSessionByID,
                           self);
}

void LogindEvents::onSessionByID(GObject* bus, GAsyncResult* result, gpointer data) {
    GErrorHolder error;
    GVariant* reply = finishCall(bus, result, error.out());
    if (isCancelled(error)) return;
    auto* self = static_cast<LogindEvents*>(data);
    if (!reply) {
        log::write(std::string("Workspace notifications: logind has no session XDG_SESSION_ID names (") +
                   error.message() + "); session and lock notifications stay silent");
        return;
    }
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    self->sessionFound(path);
    g_variant_unref(reply);
}

void LogindEvents::sessionFound(const std::string& path) {
    sessionPath_ = path;
    // Subscribed before GetAll is sent, so that a change between the two is not lost. The kSession
    // argument matches the signal's first argument, the interface whose properties changed.
    sessionSignals_ = SignalSubscription(
        bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), kLogind, "org.freedesktop.DBus.Properties",
                                                       "PropertiesChanged", path.c_str(), kSession,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, onSessionSignal, this, nullptr));
    g_dbus_connection_call(bus_.get(), kLogind, path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                           g_variant_new("(s)", kSession), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable_.get(), onSessionProperties, this);
}

void LogindEvents::onSessionProperties(GObject* bus, GAsyncResult* result, gpointer data) {
    GErrorHolder error;
    GVariant* reply = finishCall(bus, result, error.out());
    // If the read fails, active_ and locked_ stay unset, and the first change signal for each is
    // then posted as a change.
    if (isCancelled(error) || !reply) return;
    auto* self = static_cast<LogindEvents*>(data);
    GVariant* properties = g_variant_get_child_value(reply, 0);
    // The state when we start is no change.
    for (const char* name : {"Active", "LockedHint"}) {
        // Stored directly and not through sessionProperty, which would post a notification for the
        // starting state.
        if (GVariant* value = g_variant_lookup_value(properties, name, G_VARIANT_TYPE_BOOLEAN)) {
            (std::string(name) == "Active" ? self->active_ : self->locked_) = g_variant_get_boolean(value);
            g_variant_unref(value);
        }
    }
    g_variant_unref(properties);
    g_variant_unref(reply);
}

void LogindEvents::onManagerSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                   const gchar* member, GVariant* parameters, gpointer self) {
    static_cast<LogindEvents*>(self)->managerSignal(sender, member, parameters);
}

void LogindEvents::managerSignal(const gchar* sender, const gchar* member, GVariant* parameters) {
    if (owner_.empty() || !sender || owner_ != sender) return;
    const std::string signal = member ? member : "";
    // The type is checked first because g_variant_get needs a value that fits its format string.
    if ((signal != "PrepareForSleep" && signal != "PrepareForShutdown") ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    if (signal == "PrepareForShutdown") {
        // PrepareForShutdown with false, sent when a shutdown does not go on, has no notification
        // and is dropped.
        if (starting) post(kWillPowerOff);
    } else if (starting) {
        post(kWillSleep);
        // Comes after post: closing the descriptor lets logind go on to sleep, so doing it earlier
        // could suspend the machine before the observers ran.
        releaseInhibitor();
    } else {
        post(kDidWake);
        // The delay was given up before sleeping, so the next sleep needs a new one.
        if (wantsInhibitor()) takeInhibitor();
    }
}

void LogindEvents::onSessionSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self) {
    static_cast<LogindEvents*>(self)->sessionPropertiesChanged(sender, parameters);
}

void LogindEvents::sessionPropertiesChanged(const gchar* sender, GVariant* parameters) {
    // The arguments are the interface name, the changed properties with their values, and the
    // names of invalidated properties. Just the changed ones, child 1, are read.
    if (owner_.empty() || !sender || owner_ != sender ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
        return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    GVariantIter iter;
    g_variant_iter_init(&iter, changed);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    // name is borrowed from the dictionary, but each round yields a new reference in value, which
    // has to be dropped here.
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
        sessionProperty(name, value);
        g_variant_unref(value);
    }
    g_variant_unref(changed);
}

void LogindEvents::sessionProperty(const std::string& name, GVariant* value) {
    if (name != "Active" && name != "LockedHint") return;
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        // Static, so it is logged once per process, for whichever of the two properties comes
        // first.
        static bool logged = false;
        if (!std::exchange(logged, true))
            log::write("Workspace notifications: logind's session " + name + " is no boolean; ignored");
        return;
    }
    const bool now = g_variant_get_boolean(value);
    std::optional<bool>& last = name == "Active" ? active_ : locked_;
    // Posts changes and no repeats: with active_ true, an Active of false posts the resign
    // notification and a second false posts nothing. An unset value equals neither true nor false,
    // so a first report is posted.
    if (last == now) return;
    last = now;
    if (name == "Active")
        post(now ? kBecameActive : kResignedActive);
    else
        post(now ? kDidLock : kDidUnlock);
}

void LogindEvents::post(const char* name) const {
    PostedNotification notification;
    notification.name = name;
    registry_.post(notification);
}

bool LogindEvents::wantsInhibitor() const { return registry_.isObserved(kWillSleep); }

void LogindEvents::takeInhibitor() {
    // Does nothing if a delay is held, if one is already asked for, or if logind is away. Without
    // the pending check two replies could arrive, and the second descriptor would overwrite the
    // first, which would then stay open and go on delaying sleep.
    if (inhibitorFd_ >= 0 || inhibitorPending_ || owner_.empty()) return;
    inhibitorPending_ = true;
    const std::string why = "runs the script's sleep handler first";
    // A "delay" lock postpones sleep for a limited time that logind sets, and does not forbid it.
    // It lasts until the descriptor in the reply is closed.
    g_dbus_connection_call_with_unix_fd_list(
        bus_.get(), kLogind, kManagerPath, kManager, "Inhibit",
        g_variant_new("(ssss)", "sleep", applicationName_.c_str(), why.c_str(), "delay"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, cancellable_.get(), onInhibit, this);
}

void LogindEvents::onInhibit(GObject* bus, GAsyncResult* result, gpointer data) {
    GUnixFDList* fds = nullptr;
    GErrorHolder error;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(bus), &fds, result, error.out());
    if (isCancelled(error)) return;
    auto* self = static_cast<LogindEvents*>(data);
    self->inhibitorPending_ = false;
    int fd = -1;
    if (reply && fds) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        // The reply holds an index into the descriptor list, not a descriptor. g_unix_fd_list_get
        // returns a duplicate that is ours to close, so it outlives the list released below.
        fd = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (fds) g_object_unref(fds);
    if (reply) g_variant_unref(reply);
    if (fd < 0) {
        log::write(std::string("Workspace notifications: logind refuses a sleep delay (") + error.message() +
                   "); the sleep handler may run after the machine slept");
        return;
    }
    // Not wanted any more, or logind went while we asked.
    if (!self->wantsInhibitor() || self->owner_.empty()) {
        // A releaseInhibitor call made while the request was pending found no descriptor to close,
        // so the late one has to be closed here.
        close(fd);
        return;
    }
    self->inhibitorFd_ = fd;
}

void LogindEvents::releaseInhibitor() {
    // Setting the field to -1 in the same step makes repeated calls harmless and prevents closing
    // a number that has since been reused.
    if (inhibitorFd_ >= 0) close(std::exchange(inhibitorFd_, -1));
}

}  // namespace kestrune::platform::linuxdesktop
