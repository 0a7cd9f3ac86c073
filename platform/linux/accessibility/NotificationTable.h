#pragma once
// The host's notification names and the AT-SPI events they come from.

#include <string>
#include <vector>

namespace kestrune::platform::linuxdesktop {

// The listener types a notification needs; empty for one that never arrives here.
std::vector<std::string> eventTypesFor(const std::string& notification);

// What one event means: the notifications and whether they concern the event's child (the
// element added or removed) rather than its source. Bounds changes and the quitting of programs
// are worked out apart, as they need more than the event.
struct EventMeaning {
    std::vector<std::string> notifications;
    bool aboutChild = false;
};
EventMeaning meaningOf(const std::string& type, int detail1, bool sourceIsWindow);

bool isMoveOrResize(const std::string& notification);

}  // namespace kestrune::platform::linuxdesktop
