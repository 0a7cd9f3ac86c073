#pragma once
// The window manager's decoration around a toplevel, as _NET_FRAME_EXTENTS gives it. A window
// not yet mapped asks the manager with _NET_REQUEST_FRAME_EXTENTS and waits a moment for the
// answer, so that a new window is placed with its title bar counted. Without a manager: 0.

#include <gtk/gtk.h>

#include <optional>

namespace kestrune::platform::linuxdesktop {

struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The window must be realized.
std::optional<FrameExtents> frameExtents(GtkWidget* window);

}  // namespace kestrune::platform::linuxdesktop
