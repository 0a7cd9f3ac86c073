#pragma once
// The bundle's desktop entry, so the desktop can start it: launchers, xdg-open and gio open for a
// URL of its schemes or a file of its document types.

#include <filesystem>
#include <string>

namespace kestrune::platform::linuxdesktop {

// The Exec line's form of a path: itself when no character needs quoting, else quoted as the
// freedesktop desktop-entry format says (xdg-open's generic launcher splits those wrongly, so the
// caller avoids them where it can).
std::string execArgument(const std::string& path);
bool needsNoQuoting(const std::string& path);

}  // namespace kestrune::platform::linuxdesktop
