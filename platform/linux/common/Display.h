#pragma once
// The X display GTK draws on, opened once by the backend's composition. GTK runs on X11 (XWayland
// under Wayland): the tray, the menus and the X11 parts of other facilities need one display.

namespace kestrune::platform::linuxdesktop {

// Initialises GTK on the default main context, the host's run loop. Throws BackendUnavailable,
// naming the display, when there is none to open.
void openDisplay();

}  // namespace kestrune::platform::linuxdesktop
