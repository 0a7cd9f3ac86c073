#pragma once
// Every distributed notification any process posts, as it arrives, for Noticewell. On Linux the
// session bus copies every broadcast signal to a connection that has become its monitor; signals
// addressed to one connection are no distributed notification and stay out.
//
// Notifications arrive in the form a script's handler is given (DistributedNotification.h), on
// the main thread through the run loop. Destroying the monitor ends the monitoring; nothing is
// delivered after that.

#include <functional>
#include <memory>
#include <string>

#include "Library/notifications/DistributedNotification.h"
#include "platform/api/RunLoop.h"

namespace kestrune::platform {

class DistributedNotificationMonitor {
public:
    using Delivery = std::function<void(const notifications::DistributedNotification&)>;
    // The bus went away or closed the connection; reason says why. Nothing arrives after it.
    using Closed = std::function<void(const std::string& reason)>;

    virtual ~DistributedNotificationMonitor();

    // Begins monitoring; false with the reason when there is no session bus or it refuses.
    virtual bool start(std::string& error) = 0;
};

// The monitor of the session bus. Main thread only; runLoop must outlive it.
std::unique_ptr<DistributedNotificationMonitor> monitorDistributedNotifications(
    RunLoop& runLoop, DistributedNotificationMonitor::Delivery delivery, DistributedNotificationMonitor::Closed closed);

}  // namespace kestrune::platform
