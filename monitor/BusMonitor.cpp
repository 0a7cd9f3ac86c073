/*
 * Turns the session bus's broadcast signals into callbacks on the default main context. start()
 * opens the connection, installs the filter and the close handler, and only then asks the bus to
 * make it a monitor. From there the filter, on GDBus's worker thread, wraps each broadcast signal
 * in a PendingSignal and queues it for deliverOnMain(); a lost connection goes through
 * PendingClose and closeOnMain() in the same way. Pending work holds Shared by shared_ptr, so
 * whatever is still queued when the BusMonitor is destroyed finds alive false and calls nothing.
 */
#include "monitor/BusMonitor.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace kestrune::monitor {

// What the GDBus worker thread and the main context share; alive while either needs it.
struct BusMonitor::Shared {
    Delivery deliver;
    Closed closed;
    // Set once BecomeMonitor has succeeded. The worker thread reads it for each incoming message
    // to decide whether replies still pass, hence the atomic.
    std::atomic<bool> monitoring{false};
    // Cleared first thing in the destructor and checked just before each callback, because deliver
    // and closed may refer to an owner that is gone by then.
    std::atomic<bool> alive{true};
};

namespace {

struct PendingSignal {
    std::shared_ptr<BusMonitor::Shared> shared;
    notifications::DistributedNotification notification;
};

struct PendingClose {
    std::shared_ptr<BusMonitor::Shared> shared;
    std::string reason;
};

// GDBus gives null for a header field the message lacks, and a std::string cannot be built from
// null.
const char* textOrEmpty(const char* text) { return text ? text : ""; }

gboolean deliverOnMain(gpointer data) {
    // Takes back the ownership filterMessage() gave up, so the signal is freed whether or not it
    // is delivered.
    std::unique_ptr<PendingSignal> pending(static_cast<PendingSignal*>(data));
    if (pending->shared->alive) pending->shared->deliver(pending->notification);
    return G_SOURCE_REMOVE;
}

gboolean closeOnMain(gpointer data) {
    std::unique_ptr<PendingClose> pending(static_cast<PendingClose*>(data));
    if (pending->shared->alive) pending->shared->closed(pending->reason);
    return G_SOURCE_REMOVE;
}

// Runs on the GDBus worker thread.
GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* shared = static_cast<std::shared_ptr<BusMonitor::Shared>*>(data);
    if (!incoming) return message;
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    // Until the bus has answered BecomeMonitor its reply must reach the waiting call.
    if (!(*shared)->monitoring &&
        (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR))
        return message;
    // Signals addressed to one connection are no distributed notification.
    if (type == G_DBUS_MESSAGE_TYPE_SIGNAL && !g_dbus_message_get_destination(message)) {
        auto* pending = new PendingSignal{*shared, notifications::distributedNotificationFromSignal(
                                                       textOrEmpty(g_dbus_message_get_sender(message)),
                                                       textOrEmpty(g_dbus_message_get_path(message)),
                                                       textOrEmpty(g_dbus_message_get_interface(message)),
                                                       textOrEmpty(g_dbus_message_get_member(message)),
                                                       g_dbus_message_get_body(message))};
        g_main_context_invoke(nullptr, deliverOnMain, pending);
    }
    // A filter owns the message it is given. Returning it passes that reference on; returning null
    // drops the message, so the reference has to be released here.
    g_object_unref(message);
    return nullptr;
}

void destroyFilterData(gpointer data) { delete static_cast<std::shared_ptr<BusMonitor::Shared>*>(data); }

void connectionClosed(GDBusConnection*, gboolean, GError* error, gpointer data) {
    auto* shared = static_cast<std::shared_ptr<BusMonitor::Shared>*>(data);
    // GDBus passes a null error when the connection was closed without a failure, so there is a
    // fallback text.
    auto* pending = new PendingClose{*shared, error ? error->message : "the bus closed the connection"};
    g_main_context_invoke(nullptr, closeOnMain, pending);
}

}  // namespace

BusMonitor::BusMonitor(Delivery deliver, Closed closed)
    : shared_(std::make_shared<Shared>()) {
    shared_->deliver = std::move(deliver);
    shared_->closed = std::move(closed);
}

BusMonitor::~BusMonitor() {
    shared_->alive = false;
    if (!connection_) return;
    // Disconnected before the close below, so that closing on purpose is not reported as a lost
    // bus.
    if (closedHandler_) g_signal_handler_disconnect(connection_, closedHandler_);
    // The filter may still be running on the worker thread when this returns. Its own shared_ptr
    // copy, freed through destroyFilterData() once GDBus is done with it, keeps Shared valid until
    // then.
    if (filterId_) g_dbus_connection_remove_filter(connection_, filterId_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

bool BusMonitor::start(std::string& error) {
    GError* gerror = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    if (address) {
        // Private, so the monitor mode ends with this connection and touches no shared one.
        // Nobody knows its name before the filter is in place, so nothing needs an answer.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &gerror);
        g_free(address);
    }
    if (!connection_) {
        error = std::string("no session bus: ") + (gerror ? gerror->message : "unknown error");
        g_clear_error(&gerror);
        return false;
    }
    // With exit-on-close set, GDBus would end the process when the bus goes away, before the
    // closed callback could report it.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    filterId_ = g_dbus_connection_add_filter(connection_, filterMessage, new std::shared_ptr<Shared>(shared_),
                                             destroyFilterData);
    closedHandler_ = g_signal_connect_data(connection_, "closed", G_CALLBACK(connectionClosed),
                                           new std::shared_ptr<Shared>(shared_),
                                           [](gpointer data, GClosure*) { destroyFilterData(data); }, GConnectFlags(0));

    const gchar* rules[] = {"type='signal'", nullptr};
    // Blocks for at most 5000 ms. The reply comes in through the filter installed above, which
    // lets it pass because monitoring is still false; setting the flag before this call would
    // swallow the reply and leave the call to time out.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &gerror);
    if (!reply) {
        error = std::string("the session bus refuses monitoring: ") + (gerror ? gerror->message : "unknown error");
        g_clear_error(&gerror);
        // The connection, filter and handler stay in place after a refusal; the destructor
        // releases them.
        return false;
    }
    g_variant_unref(reply);
    shared_->monitoring = true;
    return true;
}

}  // namespace kestrune::monitor
