#pragma once
// What an element is, read once per request: its role, the interfaces it offers and its states.
// These decide which attributes and actions it lists.

#include <atspi/atspi.h>

#include <optional>

#include "platform/linux/accessibility/AtspiSession.h"

namespace kestrune::platform::linuxdesktop {

struct ElementFacts {
    AtspiRole role = ATSPI_ROLE_INVALID;
    bool text = false, editableText = false, value = false, component = false, action = false;
    bool enabled = false, focused = false, focusable = false, selected = false, selectable = false;
    bool editable = false, singleLine = false, checked = false, indeterminate = false, active = false,
         showing = false;

    bool isApplication() const { return role == ATSPI_ROLE_APPLICATION; }
};

// None when the element has gone (defunct, its program quit) or its program did not answer.
std::optional<ElementFacts> readFacts(AtspiSession& session, const AtspiElement& element);

// Its frame in screen coordinates; none when it has no component or its program did not answer.
std::optional<AXRect> screenExtentsOf(AtspiSession& session, const AtspiElement& element);

}  // namespace kestrune::platform::linuxdesktop
