#pragma once
// The backend's connections to the session and system buses: one of each, made once by the
// backend's composition and handed to the facilities that speak D-Bus.

#include <gio/gio.h>

#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

// The bus's shared connection, or none (logged once, naming the bus) when there is no such bus:
// the host then runs without what needs it.
GObjectRef<GDBusConnection> connectToBus(GBusType type);

}  // namespace kestrune::platform::linuxdesktop
