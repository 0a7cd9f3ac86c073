#pragma once
// The window of Noticewell: one read-only text view in a scrolled window, showing an entry per
// notification and kept scrolled to the newest one.

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "monitor/BusMonitor.h"
#include "monitor/NotificationLog.h"

namespace kestrune::monitor {

class NoticewellAppDelegate {
public:
    explicit NoticewellAppDelegate(bool dontPrintSameNotification);
    // Runs the application until its window closes or the bus goes; the process's exit status.
    int run();

    void applicationDidFinishLaunching(GtkApplication* application);
    void allDistributedNotifications(const notifications::DistributedNotification& notification);
    void appendText(const std::string& text);
    void busClosed(const std::string& reason);

private:
    NotificationLog log_;
    std::unique_ptr<BusMonitor> monitor_;
    GtkApplication* application_ = nullptr;
    GtkWidget* window = nullptr;
    GtkTextView* textView = nullptr;
    int exitStatus_ = 0;
};

}  // namespace kestrune::monitor
