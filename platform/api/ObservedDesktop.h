#pragma once
// What the control channel's `state` shows of the desktop's tray item and open menu, in one
// shape for every backend: the headless desktop reports what it simulates, the Linux desktop
// what it shows for real.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Library/image/Image.h"
#include "Library/text/StyledText.h"
#include "platform/api/Geometry.h"
#include "platform/api/Menu.h"
#include "platform/api/StatusBar.h"

namespace kestrune::platform {

// The status item as the host last set it.
struct StatusItemLook {
    std::string title;
    std::string toolTip;
    double length = variableStatusItemLength;
    bool highlightMode = false;
    std::uint64_t sendActionOnMask = 0;
    std::optional<StyledText> attributedTitle;
    std::optional<Image> image;
    std::optional<Image> alternateImage;
    std::shared_ptr<Menu> menu;
    friend bool operator==(const StatusItemLook&, const StatusItemLook&) = default;
};

// How the open menu was shown.
enum class OpenMenuKind { statusItemMenu, popUpMenu, contextMenu };

struct OpenMenu {
    OpenMenuKind kind;
    std::shared_ptr<Menu> menu;
    Point location;  // framework coordinates; context menus only
};

class ObservedDesktop {
public:
    virtual ~ObservedDesktop() = default;
    // The look of the item in the bar, or nullopt when there is none.
    virtual std::optional<StatusItemLook> statusItem() const = 0;
    // The built menu that is open: one the host shows, or the tray item's menu while the tray
    // host reports it open.
    virtual std::optional<OpenMenu> openMenu() const = 0;
};

}  // namespace kestrune::platform
