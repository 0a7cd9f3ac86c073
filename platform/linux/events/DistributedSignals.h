#pragma once
// Distributed notifications as broadcast signals on the session bus: one subscription per
// observer, from any sender and object path.

#include <gio/gio.h>

#include <string>

#include "platform/api/SystemNotifications.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

class DistributedSignals {
public:
    // The session bus, or null when there is none.
    explicit DistributedSignals(GDBusConnection* sessionBus);

    // An empty handle, logged, for a name that is no INTERFACE.MEMBER pair or without a bus.
    Handle observe(const std::string& name, NotificationObserver observer);

private:
    GObjectRef<GDBusConnection> bus_;
    bool noBusLogged_ = false;
};

}  // namespace kestrune::platform::linuxdesktop
