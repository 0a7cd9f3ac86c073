#pragma once
// An element of another program: a libatspi accessible, the same element as another when both
// live at the same object path of the same bus connection.

#include <atspi/atspi.h>

#include <string>

#include "platform/api/Accessibility.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

class AtspiElement final : public AXElement {
public:
    // busName: the program's, for an accessible libatspi already detached from it (one removed
    // or destroyed); by default the accessible's own.
    AtspiElement(GObjectRef<AtspiAccessible> accessible, std::int32_t processIdentifier, std::string busName = "");

    std::int32_t processIdentifier() const override { return processIdentifier_; }
    bool sameAs(const AXElement& other) const override;
    std::string platformDescription() const override;

    AtspiAccessible* accessible() const { return accessible_.get(); }
    const std::string& busName() const { return busName_; }
    const std::string& path() const { return path_; }

private:
    GObjectRef<AtspiAccessible> accessible_;
    std::int32_t processIdentifier_;
    std::string busName_;
    std::string path_;
};

// The element behind an AXElement this backend made; null for another backend's.
const AtspiElement* atspiElement(const AXElement& element);

// Bus name and object path of an accessible, as identity compares them.
std::string busNameOf(AtspiAccessible* accessible);
std::string pathOf(AtspiAccessible* accessible);

}  // namespace kestrune::platform::linuxdesktop
