#pragma once
// Walking an element's relatives, bounded against programs that answer wrongly: at most
// kMaxChildren children, kMaxAncestors parents, and never round a cycle (each logged once).

#include <optional>
#include <vector>

#include "platform/linux/accessibility/AtspiSession.h"

namespace kestrune::platform::linuxdesktop {

// None when they cannot be read.
std::optional<std::vector<AXElementRef>> childrenOf(AtspiSession& session, const AtspiElement& element);
// None above the application.
AXElementRef parentOf(AtspiSession& session, const AtspiElement& element);
// The nearest ancestor with a window role.
AXElementRef windowOf(AtspiSession& session, const AtspiElement& element);
AtspiRole roleOf(AtspiSession& session, const AtspiElement& element);

}  // namespace kestrune::platform::linuxdesktop
