#pragma once
// The window of Noticewell: one read-only text view, showing an entry per notification and kept
// scrolled to the newest one.

#include <memory>
#include <string>

#include "monitor/NotificationLog.h"
#include "platform/api/DistributedNotificationMonitor.h"
#include "platform/api/LogWindow.h"
#include "platform/api/RunLoop.h"

namespace kestrune::monitor {

class NoticewellAppDelegate {
public:
    NoticewellAppDelegate(platform::RunLoop& runLoop, bool dontPrintSameNotification);
    // Runs until the window closes, the process is asked to end or the bus goes; the process's
    // exit status.
    int run();

    void applicationDidFinishLaunching();
    void allDistributedNotifications(const notifications::DistributedNotification& notification);
    void appendText(const std::string& text);
    void busClosed(const std::string& reason);

private:
    platform::RunLoop& runLoop_;
    NotificationLog log_;
    std::unique_ptr<platform::LogWindow> window;
    platform::LogTextView* textView = nullptr;
    std::unique_ptr<platform::DistributedNotificationMonitor> monitor_;
    int exitStatus_ = 0;
};

}  // namespace kestrune::monitor
