/*
 * Runs the monitor without a window: it starts it and then blocks in the run loop, while callbacks
 * print entries to standard output and diagnostics to standard error. Those callbacks hold log and
 * status by reference, so both are declared before the monitor and outlive it.
 */
#include "monitor/PrintMonitor.h"

#include <iostream>

#include "monitor/NotificationLog.h"
#include "platform/api/DistributedNotificationMonitor.h"

namespace kestrune::monitor {

int runPrintMonitor(platform::RunLoop& runLoop, bool dontPrintSameNotification) {
    NotificationLog log(dontPrintSameNotification);
    int status = 0;
    const auto monitor = platform::monitorDistributedNotifications(
        runLoop,
        [&log](const notifications::DistributedNotification& notification) {
            // Flushed per entry so that a reader on a pipe sees it at once, not when the buffer
            // fills.
            if (auto entry = log.entryFor(notification)) std::cout << *entry << std::flush;
        },
        [&status, &runLoop](const std::string& reason) {
            std::cerr << "Noticewell: " << reason << std::endl;
            // A termination signal stops the loop too, but leaves the status at 0.
            status = 1;
            runLoop.stop();
        });
    std::string error;
    if (!monitor->start(error)) {
        std::cerr << "Noticewell: " << error << std::endl;
        return 1;
    }
    std::cerr << "Noticewell: monitoring every broadcast signal on the session bus" << std::endl;
    // Interrupted or terminated, it ends as a closed window would.
    const platform::Handle termination = runLoop.onTerminationSignal([&runLoop](const char*) { runLoop.stop(); });
    runLoop.run();
    return status;
}

}  // namespace kestrune::monitor
