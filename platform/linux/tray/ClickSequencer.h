#pragma once
// How the tray host's calls become the item's actions. A tray reports a whole click, never the
// presses and releases the item's mouse mask names, so each Activate counts as one left press
// and one release, and ContextMenu as one right press and release.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::platform::linuxdesktop {

enum class ItemAction { click, doubleClick, rightMouseDown };

class ClickSequencer {
public:
    using Clock = std::chrono::steady_clock;
    explicit ClickSequencer(std::chrono::milliseconds doubleClickTime) : doubleClickTime_(doubleClickTime) {}

    // A second Activate within the double-click time is a double click and raises that alone;
    // a third starts over. Otherwise the click action goes once for each of the press and the
    // release that the mask holds (0: the release only).
    std::vector<ItemAction> activate(Clock::time_point now, std::uint64_t mask);
    // The right press runs the item's own right-button handler when it has one; else, like the
    // release, it clicks when the mask holds it.
    static std::vector<ItemAction> contextMenu(std::uint64_t mask, bool hasRightMouseDownHandler);

private:
    std::chrono::milliseconds doubleClickTime_;
    std::optional<Clock::time_point> firstClick_;
};

// Whether the mask asks for events a tray never reports (drags, periodic sends).
bool maskHoldsUnseenEvents(std::uint64_t mask);

}  // namespace kestrune::platform::linuxdesktop
