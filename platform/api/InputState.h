#pragma once
// What the user holds at this moment: pointer position, modifier flags, keys and mouse buttons.

#include <cstdint>

#include "platform/api/Geometry.h"

namespace kestrune::platform {

// Modifier flags, with the values of the event flags the information records test.
namespace modifier {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;  // Alt
inline constexpr std::uint64_t command = 0x100000;  // Super
inline constexpr std::uint64_t function = 0x800000;
}  // namespace modifier

// Virtual key codes the information records ask about.
namespace keycode {
inline constexpr std::uint16_t jisEisu = 102;
inline constexpr std::uint16_t jisKana = 104;
}  // namespace keycode

class InputState {
public:
    virtual ~InputState();
    // Framework coordinates (origin bottom-left of the primary screen, y up).
    virtual Point pointerLocation() const = 0;
    virtual std::uint64_t modifierFlags() const = 0;
    virtual bool isKeyDown(std::uint16_t keyCode) const = 0;
    // Bit n set while button n is down (0 left, 1 right, 2 centre, 3.. further buttons).
    virtual std::uint32_t pressedMouseButtons() const = 0;
};

}  // namespace kestrune::platform
