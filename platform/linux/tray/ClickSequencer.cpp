/*
 * Turns a tray's Activate and ContextMenu calls into the list of actions the item should run, in
 * order. The only state carried between calls is the time of a possible first click, which
 * activate alone reads and writes; a context menu between two activations therefore does not break
 * a double click.
 */
#include "platform/linux/tray/ClickSequencer.h"

#include "platform/api/StatusBar.h"

namespace kestrune::platform::linuxdesktop {

namespace {

std::uint64_t effectiveMask(std::uint64_t mask) { return mask ? mask : mouseMask::leftMouseUp; }

// Bits of the mouse events a tray reports as a whole click.
constexpr std::uint64_t clickEvents = mouseMask::leftMouseDown | mouseMask::leftMouseUp | mouseMask::rightMouseDown |
                                      mouseMask::rightMouseUp | mouseMask::otherMouseDown | mouseMask::otherMouseUp;

}  // namespace

std::vector<ItemAction> ClickSequencer::activate(Clock::time_point now, std::uint64_t mask) {
    // With a limit of 400 ms, calls at 0, 200 and 300 ms give click, double click, click: the
    // reset makes the third a first click again. The first click's actions have been returned by
    // then and are not taken back.
    if (firstClick_ && now - *firstClick_ <= doubleClickTime_) {
        firstClick_.reset();
        return {ItemAction::doubleClick};
    }
    firstClick_ = now;
    std::vector<ItemAction> actions;
    const std::uint64_t effective = effectiveMask(mask);
    if (effective & mouseMask::leftMouseDown) actions.push_back(ItemAction::click);
    if (effective & mouseMask::leftMouseUp) actions.push_back(ItemAction::click);
    return actions;
}

// A mask of 0 stands for the left release, so without a handler it yields no action here.
std::vector<ItemAction> ClickSequencer::contextMenu(std::uint64_t mask, bool hasRightMouseDownHandler) {
    std::vector<ItemAction> actions;
    const std::uint64_t effective = effectiveMask(mask);
    if (hasRightMouseDownHandler)
        actions.push_back(ItemAction::rightMouseDown);
    else if (effective & mouseMask::rightMouseDown)
        actions.push_back(ItemAction::click);
    if (effective & mouseMask::rightMouseUp) actions.push_back(ItemAction::click);
    return actions;
}

bool maskHoldsUnseenEvents(std::uint64_t mask) { return (mask & ~clickEvents) != 0; }

}  // namespace kestrune::platform::linuxdesktop
