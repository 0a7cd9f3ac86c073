#pragma once
// Other programs' user interfaces on the control channel: the "uiElements" part of the state on
// every backend, and the lines with which the headless desktop's simulated programs launch,
// change, grow, shrink, notify and quit.
//
// An element is {"role", "attributes": {...}, "settable": [...], "actions": [...], "children": [...]};
// attribute values are texts, numbers, truth values, lists, points {"x","y"}, sizes {"w","h"},
// rectangles {"x","y","w","h"} and ranges {"pos","len"}. A path is a JSON list of child
// positions from the application element: [] is the application, [0, 2] a grandchild.

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/headless/SimulatedAccessibility.h"

namespace kestrune {

class Host;

// Adds "uiElements": the current and the notification element's descriptions (or null), the
// names of the saved elements and the last actions performed.
void addUIElementState(nlohmann::ordered_json& state, Host& host);

// Serves the "ui-" lines; false for any other line.
bool serveUIElementLine(Host& host, std::string_view command, std::string_view rest, std::ostream& out,
                        std::ostream& err);

// An element description from its JSON; none with the reason when it is not one.
std::optional<platform::headless::SimulatedElementDescription> simulatedElementFromJson(const nlohmann::ordered_json& json,
                                                                                       std::string& error);
nlohmann::ordered_json jsonFromSimulatedElement(const platform::headless::SimulatedElementDescription& element);

}  // namespace kestrune
