#pragma once
// The StatusNotifierItem properties that follow from the item's look (all but the pixmaps), and
// the signals a change between two of them calls for.

#include <string>
#include <vector>

#include "platform/api/ObservedDesktop.h"

namespace kestrune::platform::linuxdesktop {

inline constexpr const char* itemMenuPath = "/MenuBar";
inline constexpr const char* noMenuPath = "/NO_DBUSMENU";

struct ItemProperties {
    std::string category = "ApplicationStatus";
    std::string id;
    std::string title;
    std::string status;
    std::string toolTip;  // the tool tip's title field
    bool itemIsMenu = false;
    std::string menu;
    std::string label;  // XAyatanaLabel, for hosts that draw text beside the icon
    friend bool operator==(const ItemProperties&, const ItemProperties&) = default;
};

ItemProperties itemProperties(const StatusItemLook& look, const std::string& bundleIdentifier, const std::string& bundleName);

struct ItemSignals {
    bool newIcon = false;
    bool newTitle = false;
    bool newToolTip = false;
    bool newStatus = false;
    bool newLabel = false;
    std::vector<std::string> changedProperties;  // for PropertiesChanged, in a fixed order
    bool any() const { return !changedProperties.empty(); }
};

// Hosts (xfce4-panel 4.18 among them) re-read Menu and ItemIsMenu only on NewIcon, NewTitle or
// NewToolTip, so a menu that comes or goes sends all three.
ItemSignals itemSignals(const ItemProperties& before, const ItemProperties& after, bool pixmapsChanged);

}  // namespace kestrune::platform::linuxdesktop
