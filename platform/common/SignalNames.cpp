#include "platform/common/SignalNames.h"

#include <gio/gio.h>

namespace kestrune::platform {

namespace {

// GIO leaves the length of a member name to the bus, which refuses one over this.
constexpr std::size_t kLongestMemberName = 255;

}  // namespace

std::optional<SignalName> signalNameFromNotificationName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    SignalName split{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
    if (!g_dbus_is_interface_name(split.interfaceName.c_str()) || !g_dbus_is_member_name(split.memberName.c_str()) ||
        split.memberName.size() > kLongestMemberName)
        return std::nullopt;
    return split;
}

}  // namespace kestrune::platform
