#pragma once
// Noticewell's one default, "dontPrintSameNotification", read from the property list
// $XDG_CONFIG_HOME/kestrune/org.kestrune.Noticewell.plist (the host's defaults format).

#include <filesystem>

namespace kestrune::monitor {

std::filesystem::path defaultsFile();

// True unless the file holds the key as a boolean (or number) that is off. A missing or
// unreadable file, or a value of another kind, gives true; an unusable file is logged.
bool dontPrintSameNotification(const std::filesystem::path& file);

}  // namespace kestrune::monitor
