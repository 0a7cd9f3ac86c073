/*
 * Runs the windowed form: run() opens the window, starts the monitor and then stays in the run
 * loop while callbacks append entries or end it. A notification passes through log_, which may
 * withhold it, to the text view, so textView has to be set before the monitor starts. A failed
 * start and a bus lost later both end in busClosed(), which leaves the status for run() to return.
 */
#include "monitor/NoticewellAppDelegate.h"

#include <iostream>

namespace kestrune::monitor {

NoticewellAppDelegate::NoticewellAppDelegate(platform::RunLoop& runLoop, bool dontPrintSameNotification)
    : runLoop_(runLoop), log_(dontPrintSameNotification) {}

int NoticewellAppDelegate::run() {
    std::string error;
    window = platform::openLogWindow({.applicationName = "noticewell",
                                      .title = "Noticewell",
                                      .closed = [this] { runLoop_.stop(); }},
                                     error);
    if (!window) {
        std::cerr << "noticewell: " << error << " (use --print)" << std::endl;
        return 1;
    }
    textView = &window->textView();
    applicationDidFinishLaunching();
    // A failed start has already called stop(), but before the loop was running; returning here
    // avoids depending on what such an early stop does.
    if (exitStatus_) return exitStatus_;
    const platform::Handle termination = runLoop_.onTerminationSignal([this](const char*) { runLoop_.stop(); });
    runLoop_.run();
    // Releases the monitor while the window its callbacks append to still exists.
    monitor_.reset();
    return exitStatus_;
}

void NoticewellAppDelegate::applicationDidFinishLaunching() {
    monitor_ = platform::monitorDistributedNotifications(
        runLoop_, [this](const notifications::DistributedNotification& n) { allDistributedNotifications(n); },
        [this](const std::string& reason) { busClosed(reason); });
    std::string error;
    if (!monitor_->start(error)) {
        busClosed(error);
        return;
    }
    std::cerr << "Noticewell: monitoring every broadcast signal on the session bus" << std::endl;
}

void NoticewellAppDelegate::allDistributedNotifications(const notifications::DistributedNotification& notification) {
    if (auto entry = log_.entryFor(notification)) appendText(*entry);
}

void NoticewellAppDelegate::appendText(const std::string& text) { textView->appendText(text); }

void NoticewellAppDelegate::busClosed(const std::string& reason) {
    std::cerr << "Noticewell: " << reason << std::endl;
    // Closing the window or a termination signal also stops the loop but leaves this at 0.
    exitStatus_ = 1;
    runLoop_.stop();
}

}  // namespace kestrune::monitor
