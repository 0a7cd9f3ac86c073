#pragma once
// The control lines that post system notifications and change store keys on the headless
// desktop, and what the state shows of the host's observers, store keys and folder watches.
//
//   distributed {"name", "object", "userInfo"}   posts a distributed notification
//   workspace {"name", "userInfo"}               posts a workspace notification; a record under
//                                                "NSWorkspaceApplicationKey" is the application
//   store-set KEY JSON                           sets a store key (null removes it)

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrune {

class Host;

// True when the line was one of these (served, or answered with an error line).
bool handleSystemNotificationLine(Host& host, std::string_view command, std::string_view rest, std::ostream& err);

// Adds "observers", "storeKeys" and "watchedFolders" to the state.
void addSystemNotificationState(Host& host, nlohmann::ordered_json& state);

// The lines as --help lists them.
const char* systemNotificationLinesUsage();

}  // namespace kestrune
