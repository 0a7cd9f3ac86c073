#include "monitor/PrintMonitor.h"

#include <glib-unix.h>

#include <iostream>

#include "monitor/BusMonitor.h"
#include "monitor/NotificationLog.h"

namespace kestrune::monitor {

namespace {

gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int runPrintMonitor(bool dontPrintSameNotification) {
    NotificationLog log(dontPrintSameNotification);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int status = 0;
    BusMonitor monitor(
        [&log](const notifications::DistributedNotification& notification) {
            if (auto entry = log.entryFor(notification)) std::cout << *entry << std::flush;
        },
        [&status, loop](const std::string& reason) {
            std::cerr << "Noticewell: " << reason << std::endl;
            status = 1;
            g_main_loop_quit(loop);
        });
    std::string error;
    if (!monitor.start(error)) {
        std::cerr << "Noticewell: " << error << std::endl;
        g_main_loop_unref(loop);
        return 1;
    }
    std::cerr << "Noticewell: monitoring every broadcast signal on the session bus" << std::endl;
    // Interrupted or terminated, it ends as a quit window would.
    const guint interrupt = g_unix_signal_add(SIGINT, quitLoop, loop);
    const guint terminate = g_unix_signal_add(SIGTERM, quitLoop, loop);
    g_main_loop_run(loop);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    g_main_loop_unref(loop);
    return status;
}

}  // namespace kestrune::monitor
