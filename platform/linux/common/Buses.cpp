#include "platform/linux/common/Buses.h"

#include <string>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

GObjectRef<GDBusConnection> connectToBus(GBusType type) {
    GErrorHolder error;
    auto connection = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(type, nullptr, error.out()));
    if (!connection) {
        const char* which = type == G_BUS_TYPE_SYSTEM ? "system" : "session";
        log::write(std::string("Desktop: no D-Bus ") + which + " bus (" + error.message() + "); running without it");
    }
    return connection;
}

}  // namespace kestrune::platform::linuxdesktop
