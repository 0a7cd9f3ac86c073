/*
 * Starts libatspi at the first call of usable and from then on reports whether its bus is still
 * there. start asks the launcher for an answer, initialises libatspi, sets the call timeout and
 * then watches the launcher's name. A launcher that does not answer leaves the state unchanged, so
 * the next call tries again, while lost_ is never cleared once set.
 */
#include "platform/linux/accessibility/AtspiConnection.h"

#include <atspi/atspi.h>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// libatspi's own default for a newly seen program is to wait 15 s; a stopped program would then
// hold the tray that long.
constexpr int kCallTimeoutMs = 800;
constexpr int kNoStartupGrace = -1;
// The launcher may have to be started by D-Bus activation first.
constexpr int kAddressTimeoutMs = 3000;

// Blocks the caller until the reply, an error or the timeout. The caller must unref a reply; a
// null one comes with error set.
GVariant* callLauncher(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
                       GError** error) {
    return g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", interface, method, parameters, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, kAddressTimeoutMs, nullptr, error);
}

}  // namespace

AtspiConnection::AtspiConnection(GDBusConnection* sessionBus) : sessionBus_(sessionBus) {}

AtspiConnection::~AtspiConnection() = default;

bool AtspiConnection::usable() {
    if (lost_) return false;
    if (!started_ && !start()) return false;
    // The connection is tested on every call, as it can close while the launcher keeps its name.
    DBusConnection* bus = atspi_get_a11y_bus();
    if (!bus || !dbus_connection_get_is_connected(bus)) {
        noteLost("the accessibility bus closed");
        return false;
    }
    return true;
}

bool AtspiConnection::start() {
    if (!busAnswers()) return false;
    // atspi_init gives 0 when it initialised and 1 when that was already done, so only higher
    // values are failures. Such a failure is final, unlike an unanswered launcher.
    if (atspi_init() > 1) {
        log::write("Accessibility: libatspi could not connect to the accessibility bus; other programs' elements "
                   "cannot be read");
        lost_ = true;
        return false;
    }
    atspi_set_timeout(kCallTimeoutMs, kNoStartupGrace);
    started_ = true;
    noteWhetherEnabled();
    watchLauncher();
    return true;
}

bool AtspiConnection::busAnswers() {
    GError* error = nullptr;
    // Without a session bus no call is made and error stays null, which selects the "no session
    // bus" text below.
    GVariant* reply = sessionBus_ ? callLauncher(sessionBus_, "org.a11y.Bus", "GetAddress", nullptr, &error) : nullptr;
    if (reply) {
        g_variant_unref(reply);
        return true;
    }
    if (!missingLogged_) {
        missingLogged_ = true;
        log::write(std::string("Accessibility: no accessibility bus (org.a11y.Bus): ") +
                   (error ? error->message : "no session bus") + "; other programs' elements cannot be read");
    }
    if (error) g_error_free(error);
    return false;
}

// GTK programs join the bus by themselves; Qt, Chromium and Firefox show their elements only
// while the user's setting is on. It is the user's to change, never the host's.
void AtspiConnection::noteWhetherEnabled() {
    // The setting only decides whether a hint is logged: a failed read or a value that is not a
    // boolean is passed over, and the start still succeeds.
    GError* error = nullptr;
    GVariant* reply = callLauncher(sessionBus_, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), &error);
    if (!reply) {
        g_error_free(error);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(value))
        log::write("Accessibility: org.a11y.Status.IsEnabled is off; only programs that join the accessibility bus "
                   "by themselves (GTK) can be read");
    g_variant_unref(value);
    g_variant_unref(reply);
}

// GLib also reports a name as vanished when it has no owner at the time the watch begins, so this
// runs only after the launcher has answered.
void AtspiConnection::watchLauncher() {
    launcherWatch_ = WatchedBusName(g_bus_watch_name_on_connection(
        sessionBus_, "org.a11y.Bus", G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<AtspiConnection*>(self)->noteLost("the accessibility bus launcher quit");
        },
        this, nullptr));
}

void AtspiConnection::noteLost(const std::string& why) {
    // Both usable and the launcher watch can find the loss; the first reason is the one logged.
    if (lost_) return;
    lost_ = true;
    log::write("Accessibility: " + why + "; other programs' elements cannot be read until the host is started again");
}

}  // namespace kestrune::platform::linuxdesktop
