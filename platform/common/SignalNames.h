#pragma once
// The names a distributed notification can be observed under on either desktop: a signal on the
// session bus, "INTERFACE.MEMBER", judged by the bus's own naming rule.

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

struct SignalName {
    std::string interfaceName;
    std::string memberName;
};

// The interface and member of "INTERFACE.MEMBER", split at the last dot; nothing when either part
// is no valid name.
std::optional<SignalName> signalNameFromNotificationName(std::string_view name);

}  // namespace kestrune::platform
