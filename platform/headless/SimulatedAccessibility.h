#pragma once
// The simulated programs' user interfaces of the headless backend: element trees the control
// channel describes, changes and removes, with the notifications those changes imply.

#include "platform/api/Accessibility.h"

namespace kestrune::platform::headless {

class SimulatedAccessibility : public Accessibility {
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

}  // namespace kestrune::platform::headless
