#pragma once
// The notifications, Growl's registration and the workspace requests as the control channel's
// state shows them, and the control lines that drive the headless notification simulation.

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrune {

namespace platform {
class Platform;
}

// Adds "notifications", "growl" and "workspaceRequests" to the state.
void addNotificationState(nlohmann::ordered_json& state, platform::Platform& platform);

// Serves "notification-click", "notification-centre" and "growl"; false for any other line.
bool serveNotificationControlLine(platform::Platform& platform, std::string_view command, std::string_view rest,
                                  std::ostream& err);

}  // namespace kestrune
