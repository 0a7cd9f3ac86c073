#pragma once
// AT-SPI roles as the host's role names ("AXButton"). Roles with no near counterpart read as
// AXUnknown; their AXRoleDescription still tells what they are.

#include <atspi/atspi.h>

#include <string>

namespace kestrune::platform::linuxdesktop {

// singleLine: for text roles, whether the element holds one line (AXTextField) or more (AXTextArea).
std::string axRoleFor(AtspiRole role, bool singleLine);

bool isWindowRole(AtspiRole role);
// Check boxes, radio and toggle buttons: their AXValue is 0, 1 or 2 (mixed).
bool isToggleRole(AtspiRole role);
bool isTextRole(AtspiRole role);

}  // namespace kestrune::platform::linuxdesktop
