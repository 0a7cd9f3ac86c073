#include "platform/linux/accessibility/AtspiAccessibility.h"

namespace kestrune::platform::linuxdesktop {

AXElementRef AtspiAccessibility::applicationElement(std::int32_t) { return nullptr; }
std::vector<std::string> AtspiAccessibility::attributeNames(const AXElement&) { return {}; }
std::optional<AXValue> AtspiAccessibility::attributeValue(const AXElement&, const std::string&) { return std::nullopt; }
int AtspiAccessibility::setAttributeValue(const AXElement&, const std::string&, const AXValue&) { return axerror::invalidElement; }
std::vector<std::string> AtspiAccessibility::actionNames(const AXElement&) { return {}; }
int AtspiAccessibility::performAction(const AXElement&, const std::string&) { return axerror::invalidElement; }
Accessibility::ObserverOrError AtspiAccessibility::createObserver(std::int32_t, AXNotificationCallback) {
    return {nullptr, axerror::invalidElement};
}
void AtspiAccessibility::observeApplicationReady(std::function<void(const RunningApplication&)>) {}
std::vector<PerformedAXAction> AtspiAccessibility::performedActions() const { return {}; }

}  // namespace kestrune::platform::linuxdesktop
