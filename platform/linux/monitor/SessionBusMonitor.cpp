#include "platform/api/DistributedNotificationMonitor.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/SignalNotification.h"

namespace kestrune::platform {

DistributedNotificationMonitor::~DistributedNotificationMonitor() = default;

namespace linuxdesktop {

namespace {

// What the GDBus worker thread and the main thread share; alive while either needs it.
struct Shared {
    Shared(RunLoop& loop, DistributedNotificationMonitor::Delivery delivery, DistributedNotificationMonitor::Closed onClosed)
        : runLoop(loop), deliver(std::move(delivery)), closed(std::move(onClosed)) {}

    RunLoop& runLoop;
    DistributedNotificationMonitor::Delivery deliver;
    DistributedNotificationMonitor::Closed closed;
    std::atomic<bool> monitoring{false};
    // The filter may still run after it is removed; under the lock it sees that the monitor is
    // gone before it touches the run loop, which may be gone too.
    std::mutex lock;
    bool alive = true;
};

const char* textOrEmpty(const char* text) { return text ? text : ""; }

void deliverOnMainThread(const std::shared_ptr<Shared>& shared, notifications::DistributedNotification notification) {
    std::lock_guard guard(shared->lock);
    if (!shared->alive) return;
    shared->runLoop.performOnMainThread(
        [shared, notification = std::move(notification)] {
            if (shared->alive) shared->deliver(notification);
        },
        false);
}

// Runs on the GDBus worker thread.
GDBusMessage* filterMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    const auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    if (!incoming) return message;
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    // Until the bus has answered BecomeMonitor its reply must reach the waiting call.
    if (!shared->monitoring && (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR))
        return message;
    // Signals addressed to one connection are no distributed notification.
    if (type == G_DBUS_MESSAGE_TYPE_SIGNAL && !g_dbus_message_get_destination(message))
        deliverOnMainThread(shared, distributedNotificationFromSignal(textOrEmpty(g_dbus_message_get_sender(message)),
                                                                      textOrEmpty(g_dbus_message_get_path(message)),
                                                                      textOrEmpty(g_dbus_message_get_interface(message)),
                                                                      textOrEmpty(g_dbus_message_get_member(message)),
                                                                      g_dbus_message_get_body(message)));
    // A monitor must never answer: GDBus does not see the message at all.
    g_object_unref(message);
    return nullptr;
}

void releaseShared(gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); }

// Emitted on the main thread, where the connection was made.
void connectionClosed(GDBusConnection*, gboolean, GError* error, gpointer data) {
    const auto& shared = *static_cast<std::shared_ptr<Shared>*>(data);
    if (shared->alive) shared->closed(error ? error->message : "the bus closed the connection");
}

class SessionBusMonitor final : public DistributedNotificationMonitor {
public:
    SessionBusMonitor(RunLoop& runLoop, Delivery deliver, Closed closed)
        : shared_(std::make_shared<Shared>(runLoop, std::move(deliver), std::move(closed))) {}

    ~SessionBusMonitor() override {
        {
            std::lock_guard guard(shared_->lock);
            shared_->alive = false;
        }
        if (!connection_) return;
        closedHandler_.reset();
        if (filterId_) g_dbus_connection_remove_filter(connection_.get(), filterId_);
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }

    bool start(std::string& error) override {
        if (!connect(error)) return false;
        g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
        filterId_ = g_dbus_connection_add_filter(connection_.get(), filterMessage, new std::shared_ptr<Shared>(shared_),
                                                 releaseShared);
        closedHandler_ = SignalConnection(
            connection_.get(), g_signal_connect_data(connection_.get(), "closed", G_CALLBACK(connectionClosed),
                                                     new std::shared_ptr<Shared>(shared_),
                                                     [](gpointer data, GClosure*) { releaseShared(data); }, GConnectFlags(0)));
        return becomeMonitor(error);
    }

private:
    // Private, so the monitor mode ends with this connection and touches no shared one. Nobody
    // knows its name before the filter is in place, so nothing needs an answer.
    bool connect(std::string& error) {
        GErrorHolder failure;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, failure.out());
        if (address) {
            connection_ = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, failure.out()));
            g_free(address);
        }
        if (!connection_) error = std::string("no session bus: ") + (failure ? failure.message() : "unknown error");
        return bool(connection_);
    }

    bool becomeMonitor(std::string& error) {
        const gchar* rules[] = {"type='signal'", nullptr};
        GErrorHolder failure;
        VariantRef reply(g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                     g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                     5000, nullptr, failure.out()));
        if (!reply) {
            error = std::string("the session bus refuses monitoring: ") + (failure ? failure.message() : "unknown error");
            return false;
        }
        shared_->monitoring = true;
        return true;
    }

    std::shared_ptr<Shared> shared_;
    GObjectRef<GDBusConnection> connection_;
    guint filterId_ = 0;
    SignalConnection closedHandler_;
};

}  // namespace

}  // namespace linuxdesktop

std::unique_ptr<DistributedNotificationMonitor> monitorDistributedNotifications(
    RunLoop& runLoop, DistributedNotificationMonitor::Delivery delivery, DistributedNotificationMonitor::Closed closed) {
    return std::make_unique<linuxdesktop::SessionBusMonitor>(runLoop, std::move(delivery), std::move(closed));
}

}  // namespace kestrune::platform
