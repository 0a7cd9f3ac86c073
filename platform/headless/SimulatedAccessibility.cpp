#include "platform/headless/SimulatedAccessibility.h"

namespace kestrune::platform::headless {

AXElementRef SimulatedAccessibility::applicationElement(std::int32_t) { return nullptr; }
std::vector<std::string> SimulatedAccessibility::attributeNames(const AXElement&) { return {}; }
std::optional<AXValue> SimulatedAccessibility::attributeValue(const AXElement&, const std::string&) { return std::nullopt; }
int SimulatedAccessibility::setAttributeValue(const AXElement&, const std::string&, const AXValue&) { return axerror::invalidElement; }
std::vector<std::string> SimulatedAccessibility::actionNames(const AXElement&) { return {}; }
int SimulatedAccessibility::performAction(const AXElement&, const std::string&) { return axerror::invalidElement; }
Accessibility::ObserverOrError SimulatedAccessibility::createObserver(std::int32_t, AXNotificationCallback) {
    return {nullptr, axerror::invalidElement};
}
void SimulatedAccessibility::observeApplicationReady(std::function<void(const RunningApplication&)>) {}
std::vector<PerformedAXAction> SimulatedAccessibility::performedActions() const { return {}; }

}  // namespace kestrune::platform::headless
