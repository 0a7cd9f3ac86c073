/*
 * Subscribes observers to D-Bus signals named as INTERFACE.MEMBER and hands them each matching
 * signal as a posted notification. The returned handle carries the way to end the subscription.
 */
#include "platform/linux/events/DistributedSignals.h"

#include <memory>

#include "Library/Log.h"
#include "Library/notifications/DistributedNotification.h"
#include "platform/common/SignalNames.h"
#include "platform/linux/common/SignalNotification.h"

namespace kestrune::platform::linuxdesktop {

namespace {

void deliverSignal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interfaceName,
                   const gchar* member, GVariant* parameters, gpointer data) {
    const auto& observer = *static_cast<NotificationObserver*>(data);
    // GDBus can pass a null sender, as on a connection without a message bus, and a std::string
    // must not be built from null.
    notifications::DistributedNotification signal = distributedNotificationFromSignal(
        sender ? sender : "", path ? path : "", interfaceName ? interfaceName : "", member ? member : "", parameters);
    observer(PostedNotification{std::move(signal.name), std::move(signal.object), std::move(signal.userInfo), std::nullopt});
}

}  // namespace

DistributedSignals::DistributedSignals(GDBusConnection* sessionBus) : bus_(GObjectRef<GDBusConnection>::retain(sessionBus)) {}

Handle DistributedSignals::observe(const std::string& name, NotificationObserver observer) {
    const auto signal = signalNameFromNotificationName(name);
    if (!signal) {
        log::write("Distributed notifications: '" + name +
                   "' is no INTERFACE.MEMBER signal name (like com.example.Sync.Done); skipped");
        return {};
    }
    if (!bus_) {
        // The flag is set by the first call, so later observers without a bus get their empty
        // handle silently.
        if (!std::exchange(noBusLogged_, true))
            log::write("Distributed notifications: there is no session bus; no distributed notification arrives");
        return {};
    }
    // The null arguments leave sender, object path and first argument unfiltered. The observer
    // moves to the heap and belongs to the subscription; GDBus frees it through the last lambda
    // once it is done with it.
    const guint id = g_dbus_connection_signal_subscribe(
        bus_.get(), nullptr, signal->interfaceName.c_str(), signal->memberName.c_str(), nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, deliverSignal, new NotificationObserver(std::move(observer)),
        [](gpointer data) { delete static_cast<NotificationObserver*>(data); });
    // Shared ownership lets the lambda be copied while there is still one subscription to end.
    auto subscription = std::make_shared<SignalSubscription>(bus_.get(), id);
    return Handle([subscription] { subscription->reset(); });
}

}  // namespace kestrune::platform::linuxdesktop
