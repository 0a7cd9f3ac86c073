/*
 * Answers requests about other programs' elements by checking the bus and passing the work to the
 * attribute, action and notification parts, which share session_. Calls on an element go through
 * reachable first: without a usable bus, or for another backend's element, reads come back empty
 * while writes and actions return axerror::apiDisabled. A caller gets its first element of a
 * program from applicationElement.
 */
#include "platform/linux/accessibility/AtspiAccessibility.h"

namespace kestrune::platform::linuxdesktop {

// The three parts are built from session_, so it must stay declared ahead of them; it then also
// outlives them.
AtspiAccessibility::AtspiAccessibility(RunLoop& runLoop, GDBusConnection* sessionBus, RunningApplications& applications,
                                       ProgramActivation activate)
    : session_(sessionBus),
      attributes_(session_),
      actions_(session_, std::move(activate)),
      notifications_(session_, runLoop, applications) {}

// The type is tested before the bus, so another backend's element never starts libatspi. For one
// of ours, usable may do the whole start and block while it does.
const AtspiElement* AtspiAccessibility::reachable(const AXElement& element) {
    const AtspiElement* atspi = atspiElement(element);
    return atspi && session_.connection.usable() ? atspi : nullptr;
}

AXElementRef AtspiAccessibility::applicationElement(std::int32_t processIdentifier) {
    if (processIdentifier <= 0 || !session_.connection.usable()) return nullptr;
    // Launch watching may have been asked for when no bus answered; this use of a working bus lets
    // it begin.
    notifications_.noteConnectionUsable();
    // The first application with the process id is taken, and null means that none on the bus has
    // it.
    for (auto& [application, process] : session_.applications())
        if (process == processIdentifier) return session_.retain(application.get(), process);
    return nullptr;
}

std::vector<std::string> AtspiAccessibility::attributeNames(const AXElement& element) {
    const AtspiElement* atspi = reachable(element);
    return atspi ? attributes_.names(*atspi) : std::vector<std::string>{};
}

std::optional<AXValue> AtspiAccessibility::attributeValue(const AXElement& element, const std::string& name) {
    const AtspiElement* atspi = reachable(element);
    return atspi ? attributes_.value(*atspi, name) : std::nullopt;
}

int AtspiAccessibility::setAttributeValue(const AXElement& element, const std::string& name, const AXValue& value) {
    const AtspiElement* atspi = reachable(element);
    return atspi ? attributes_.write(*atspi, name, value) : axerror::apiDisabled;
}

std::vector<std::string> AtspiAccessibility::actionNames(const AXElement& element) {
    const AtspiElement* atspi = reachable(element);
    return atspi ? actions_.names(*atspi) : std::vector<std::string>{};
}

int AtspiAccessibility::performAction(const AXElement& element, const std::string& name) {
    const AtspiElement* atspi = reachable(element);
    return atspi ? actions_.perform(*atspi, name) : axerror::apiDisabled;
}

Accessibility::ObserverOrError AtspiAccessibility::createObserver(std::int32_t processIdentifier,
                                                                 AXNotificationCallback callback) {
    return notifications_.createObserver(processIdentifier, std::move(callback));
}

void AtspiAccessibility::observeApplicationReady(std::function<void(const RunningApplication&)> ready) {
    notifications_.observeApplicationReady(std::move(ready));
}

}  // namespace kestrune::platform::linuxdesktop
