/*
 * Gives an accessible a lasting identity made of its bus name and object path. Both are copied at
 * construction, so comparing elements needs no call to the program and the process id plays no
 * part.
 */
#include "platform/linux/accessibility/AtspiElement.h"

namespace kestrune::platform::linuxdesktop {

std::string busNameOf(AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    // A detached accessible has no app, which gives an empty name here.
    return object->app && object->app->bus_name ? object->app->bus_name : "";
}

std::string pathOf(AtspiAccessible* accessible) {
    const char* path = ATSPI_OBJECT(accessible)->path;
    return path ? path : "";
}

// The name and path are read from accessible_ after the move, so it must stay declared before
// them.
AtspiElement::AtspiElement(GObjectRef<AtspiAccessible> accessible, std::int32_t processIdentifier, std::string busName)
    : accessible_(std::move(accessible)),
      processIdentifier_(processIdentifier),
      busName_(busName.empty() ? busNameOf(accessible_.get()) : std::move(busName)),
      path_(pathOf(accessible_.get())) {}

bool AtspiElement::sameAs(const AXElement& other) const {
    const AtspiElement* element = atspiElement(other);
    return element && element->busName_ == busName_ && element->path_ == path_;
}

std::string AtspiElement::platformDescription() const { return "<AtspiAccessible " + busName_ + " " + path_ + ">"; }

const AtspiElement* atspiElement(const AXElement& element) { return dynamic_cast<const AtspiElement*>(&element); }

}  // namespace kestrune::platform::linuxdesktop
