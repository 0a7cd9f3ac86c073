#pragma once
// Other programs' user interfaces over AT-SPI 2 (libatspi on the main loop), started at first
// use. Without an accessibility bus every command finds nothing.

#include <gio/gio.h>

#include <memory>

#include "platform/api/Accessibility.h"
#include "platform/api/RunLoop.h"
#include "platform/linux/accessibility/AtspiNotifications.h"
#include "platform/linux/accessibility/AtspiSession.h"
#include "platform/linux/accessibility/ElementActions.h"
#include "platform/linux/accessibility/ElementAttributes.h"
#include "platform/linux/common/RunningApplications.h"

namespace kestrune::platform::linuxdesktop {

class AtspiAccessibility : public Accessibility {
public:
    AtspiAccessibility(RunLoop& runLoop, GDBusConnection* sessionBus, RunningApplications& applications,
                       ProgramActivation activate);

    AXElementRef applicationElement(std::int32_t processIdentifier) override;
    std::vector<std::string> attributeNames(const AXElement& element) override;
    std::optional<AXValue> attributeValue(const AXElement& element, const std::string& name) override;
    int setAttributeValue(const AXElement& element, const std::string& name, const AXValue& value) override;
    std::vector<std::string> actionNames(const AXElement& element) override;
    int performAction(const AXElement& element, const std::string& name) override;
    ObserverOrError createObserver(std::int32_t processIdentifier, AXNotificationCallback callback) override;
    void observeApplicationReady(std::function<void(const RunningApplication&)> ready) override;
    void beginCommand() override { session_.gate.beginCommand(); }
    std::vector<PerformedAXAction> performedActions() const override { return actions_.performed(); }

private:
    // The element when it is this backend's and the bus is still there.
    const AtspiElement* reachable(const AXElement& element);

    AtspiSession session_;
    ElementAttributes attributes_;
    ElementActions actions_;
    AtspiNotifications notifications_;
};

}  // namespace kestrune::platform::linuxdesktop
