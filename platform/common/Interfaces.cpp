// Out-of-line destructors and shared helpers of the facility interfaces.
#include <algorithm>

#include "platform/api/Instance.h"
#include "platform/api/Platform.h"

namespace kestrune::platform {

// A destructor declared without a body in an interface header needs its one definition here;
// without it, programs using the class fail to link.
Platform::~Platform() = default;
AXElement::~AXElement() = default;
AXObserver::~AXObserver() = default;
Accessibility::~Accessibility() = default;
Workspace::~Workspace() = default;
Screens::~Screens() = default;
InputState::~InputState() = default;
Input::~Input() = default;
Pasteboard::~Pasteboard() = default;
InstanceChannel::~InstanceChannel() = default;
StatusItem::~StatusItem() = default;
StatusBar::~StatusBar() = default;
CarrierWindow::~CarrierWindow() = default;
ContextMenus::~ContextMenus() = default;
NotificationCenters::~NotificationCenters() = default;
ConfigurationStore::~ConfigurationStore() = default;
WebWindowDelegate::~WebWindowDelegate() = default;
WebWindow::~WebWindow() = default;
WebViews::~WebViews() = default;

bool Pasteboard::offers(PasteboardType type) const {
    // Held in a local so that both ends of the search come from the same list: two calls of
    // types() could return two different ones. An empty list gives false.
    const auto offered = types();
    return std::find(offered.begin(), offered.end(), type) != offered.end();
}

}  // namespace kestrune::platform
