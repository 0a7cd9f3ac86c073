#pragma once
// The web view windows on the control channel: their part of `state`, and the
// lines that act as the user does on the headless desktop (the desktop backend
// answers them with an error line).

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrune {

class Host;

// The windows in creation order, frames in global coordinates.
nlohmann::ordered_json windowsJson(Host& host);

// Serves navigate, load-resource, move-window, resize-window, close-window,
// focus-window, focus-other and crash-page; false for any other line.
bool handleWindowControlLine(Host& host, std::string_view command, std::string_view arguments, std::ostream& out,
                             std::ostream& err);

// Their lines in --help.
const char* windowControlUsage();

}  // namespace kestrune
