#pragma once
// The system status bar and the host's one status item (the menu-bar item).
// The item exists while its StatusItem object does: destroying the object removes it from the
// bar, so the delegate's field that owns it is the only place it is released.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Library/image/Image.h"
#include "Library/text/StyledText.h"
#include "platform/api/Menu.h"

namespace kestrune::platform {

// Status item lengths in points; any other value is a fixed length.
inline constexpr double variableStatusItemLength = -1;
inline constexpr double squareStatusItemLength = -2;

// Mouse event masks for sendActionOn (bit = 1 << event type).
namespace mouseMask {
inline constexpr std::uint64_t leftMouseDown = 1u << 1;
inline constexpr std::uint64_t leftMouseUp = 1u << 2;
inline constexpr std::uint64_t rightMouseDown = 1u << 3;
inline constexpr std::uint64_t rightMouseUp = 1u << 4;
inline constexpr std::uint64_t otherMouseDown = 1u << 25;
inline constexpr std::uint64_t otherMouseUp = 1u << 26;
}  // namespace mouseMask

// What the item calls back, on the main thread. An unset callback does nothing.
struct StatusItemActions {
    std::function<void()> click;           // the action: left mouse up unless sendActionOn says otherwise
    std::function<void()> doubleClick;     // the double action
    std::function<void()> rightMouseDown;  // replaces the item's own right-button handling when set
};

class StatusItem {
public:
    virtual ~StatusItem();

    // Replaces a styled title.
    virtual void setTitle(const std::string& title) = 0;
    // Shown in place of the plain title, which becomes its text.
    virtual void setAttributedTitle(const StyledText& title) = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    // Shown at its display size; nullopt removes it. The alternate image is shown while the
    // item is highlighted.
    virtual void setImage(const std::optional<Image>& image) = 0;
    virtual void setAlternateImage(const std::optional<Image>& image) = 0;
    // While the item has a menu, a click shows the menu instead of sending the click action;
    // nullptr removes it.
    virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
    // Shows the menu at the item at once, whether or not the item has a menu of its own.
    virtual void popUpStatusItemMenu(std::shared_ptr<Menu> menu) = 0;
    virtual void setLength(double length) = 0;
    virtual double length() const = 0;
    virtual void setHighlightMode(bool highlight) = 0;
    // 0 keeps the default (left mouse up).
    virtual void sendActionOn(std::uint64_t mouseMask) = 0;
    virtual void setActions(StatusItemActions actions) = 0;
};

class StatusBar {
public:
    virtual ~StatusBar();
    // A new, blank item of the given length (see the constants above).
    virtual std::unique_ptr<StatusItem> statusItemWithLength(double length) = 0;
};

}  // namespace kestrune::platform
