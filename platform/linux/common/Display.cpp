#include "platform/linux/common/Display.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/api/Platform.h"

namespace kestrune::platform::linuxdesktop {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

void openDisplay() {
    gdk_set_allowed_backends("x11");
    if (gtk_init_check(nullptr, nullptr)) return;
    const std::string display = environment("DISPLAY");
    if (!display.empty()) throw BackendUnavailable("cannot open the X display '" + display + "' (DISPLAY)");
    const std::string wayland = environment("WAYLAND_DISPLAY");
    if (!wayland.empty())
        throw BackendUnavailable("no X display: DISPLAY is not set (the desktop backend runs on XWayland under '" +
                                 wayland + "')");
    throw BackendUnavailable("no X display: DISPLAY is not set");
}

}  // namespace kestrune::platform::linuxdesktop
