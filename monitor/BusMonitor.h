#pragma once
// A private session-bus connection that has become a monitor (org.freedesktop.DBus.Monitoring):
// the bus copies every signal to it. A filter takes every incoming message so that GDBus never
// answers one (a monitor must not send), and hands broadcast signals, the only ones a script can
// subscribe to, to the main context.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "Library/notifications/DistributedSignal.h"

namespace kestrune::monitor {

class BusMonitor {
public:
    using Delivery = std::function<void(const notifications::DistributedNotification&)>;
    using Closed = std::function<void(const std::string& reason)>;

    // Both callbacks run on the thread of the default main context.
    BusMonitor(Delivery deliver, Closed closed);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Connects and becomes a monitor; false with the reason when there is no session bus or the
    // bus refuses.
    bool start(std::string& error);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    GDBusConnection* connection_ = nullptr;
    guint filterId_ = 0;
    gulong closedHandler_ = 0;
};

}  // namespace kestrune::monitor
