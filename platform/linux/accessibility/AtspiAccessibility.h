#pragma once
// Other programs' user interfaces over AT-SPI 2 (libatspi on the main loop).

#include "platform/api/Accessibility.h"

namespace kestrune::platform::linuxdesktop {

class AtspiAccessibility : public Accessibility {
public:
    AXElementRef applicationElement(std::int32_t processIdentifier) override;
    std::vector<std::string> attributeNames(const AXElement& element) override;
    std::optional<AXValue> attributeValue(const AXElement& element, const std::string& name) override;
    int setAttributeValue(const AXElement& element, const std::string& name, const AXValue& value) override;
    std::vector<std::string> actionNames(const AXElement& element) override;
    int performAction(const AXElement& element, const std::string& name) override;
    ObserverOrError createObserver(std::int32_t processIdentifier, AXNotificationCallback callback) override;
    void observeApplicationReady(std::function<void(const RunningApplication&)> ready) override;
    void beginCommand() override {}
    std::vector<PerformedAXAction> performedActions() const override;
};

}  // namespace kestrune::platform::linuxdesktop
