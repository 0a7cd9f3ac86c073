#pragma once
// Reading the properties window managers and programs set on X windows. A window can vanish at
// any moment; every read traps the X error that brings and answers nothing instead.

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::platform::linuxdesktop {

Atom atomNamed(const char* name);
// The display GDK opened (X11 only).
Display* xDisplay();
Window rootWindow();

// A property of 32-bit items (WINDOW, CARDINAL), or nothing when absent.
std::optional<std::vector<unsigned long>> cardinalsProperty(Window window, const char* name, Atom type);
std::optional<std::string> textProperty(Window window, const char* name);
// WM_CLASS as (instance, class).
std::optional<std::pair<std::string, std::string>> classHint(Window window);
// The process of a window of this machine: _NET_WM_PID, else the X server's own record of the
// client (X-Resource). -1 for another machine's window or when nothing tells.
std::int32_t windowProcess(Window window);

}  // namespace kestrune::platform::linuxdesktop
