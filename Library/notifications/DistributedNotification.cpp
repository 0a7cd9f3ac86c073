#include "Library/notifications/DistributedNotification.h"

namespace kestrune::notifications {

namespace {

// The bus's own naming rule, written out so that a name is judged alike where no bus library is
// linked: the simulated desktop refuses what the session bus would.
constexpr std::size_t kLongestName = 255;

bool isNameElement(std::string_view element) {
    if (element.empty() || (element.front() >= '0' && element.front() <= '9')) return false;
    for (char c : element) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

bool isInterfaceName(std::string_view name) {
    if (name.size() > kLongestName || name.find('.') == std::string_view::npos) return false;
    for (std::size_t start = 0;;) {
        const std::size_t dot = name.find('.', start);
        if (!isNameElement(name.substr(start, dot - start))) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool isMemberName(std::string_view name) { return name.size() <= kLongestName && isNameElement(name); }

}  // namespace

std::optional<SignalName> signalNameFromNotificationName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view interfaceName = name.substr(0, dot);
    const std::string_view memberName = name.substr(dot + 1);
    if (!isInterfaceName(interfaceName) || !isMemberName(memberName)) return std::nullopt;
    return SignalName{std::string(interfaceName), std::string(memberName)};
}

}  // namespace kestrune::notifications
