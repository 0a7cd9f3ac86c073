#pragma once
// The accessibility bus as libatspi reaches it, started at first use. The bus address comes from
// the session bus's org.a11y.Bus (at-spi-bus-launcher, started by D-Bus activation); libatspi is
// initialised only once that answers, as it aborts the process when asked to use a bus it could
// not reach.
//
// Reconnecting: until the bus has been reached once, every first use asks again, so a launcher
// installed or started later is found. Once the bus was reached and then lost (the launcher or its
// bus daemon died), it stays lost for this process: libatspi keeps its one connection and its
// cached elements for the life of the process and has no way to start over. That is logged once.

#include <gio/gio.h>

#include <string>

#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

class AtspiConnection {
public:
    explicit AtspiConnection(GDBusConnection* sessionBus);
    ~AtspiConnection();
    AtspiConnection(const AtspiConnection&) = delete;
    AtspiConnection& operator=(const AtspiConnection&) = delete;

    // Starts libatspi if it is not yet; whether the bus can be used now.
    bool usable();
    // Whether libatspi runs on a bus that is still there, without starting anything.
    bool started() const { return started_ && !lost_; }

private:
    bool start();
    bool busAnswers();
    void noteWhetherEnabled();
    void watchLauncher();
    void noteLost(const std::string& why);

    GDBusConnection* sessionBus_;
    bool started_ = false;
    bool lost_ = false;
    bool missingLogged_ = false;
    WatchedBusName launcherWatch_;
};

}  // namespace kestrune::platform::linuxdesktop
