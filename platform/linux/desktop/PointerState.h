#pragma once
// What the user holds now, read from the GDK seat: the pointer, its buttons, the modifiers and
// the keys the information records ask about.

#include "platform/api/InputState.h"

namespace kestrune::platform::linuxdesktop {

class PointerState : public InputState {
public:
    Point pointerLocation() const override;
    std::uint64_t modifierFlags() const override;
    bool isKeyDown(std::uint16_t keyCode) const override;
    std::uint32_t pressedMouseButtons() const override;
};

}  // namespace kestrune::platform::linuxdesktop
