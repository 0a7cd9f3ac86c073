#pragma once
// The hot keys and the synthesized input as the control channel's state shows them, and the
// control lines that drive the headless keyboard: a user pressing keys, a layout switch.

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrune {

namespace platform {
class Platform;
}

// Adds "hotKeys" and "postedInput" to the state.
void addInputState(nlohmann::ordered_json& state, platform::Platform& platform);

// Serves "press-key" and "layout"; false for any other line.
bool serveInputControlLine(platform::Platform& platform, std::string_view command, std::string_view rest,
                           std::ostream& err);

}  // namespace kestrune
