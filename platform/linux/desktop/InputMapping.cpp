/*
 * Translates X's modifier mask and held button numbers into the bit sets of the input records,
 * without state and without asking the server.
 */
#include "platform/linux/desktop/InputMapping.h"

#include <X11/X.h>

#include "platform/api/InputState.h"

namespace kestrune::platform::linuxdesktop {

std::uint64_t modifierFlagsFromX(unsigned int state) {
    std::uint64_t flags = 0;
    if (state & ShiftMask) flags |= modifier::shift;
    if (state & ControlMask) flags |= modifier::control;
    if (state & Mod1Mask) flags |= modifier::option;
    if (state & Mod4Mask) flags |= modifier::command;
    if (state & LockMask) flags |= modifier::capsLock;
    return flags;
}

std::uint32_t pressedButtonsFromX(const std::vector<int>& heldButtons) {
    std::uint32_t buttons = 0;
    for (int button : heldButtons) {
        if (button == 1) buttons |= 1u << 0;
        if (button == 3) buttons |= 1u << 1;
        if (button == 2) buttons |= 1u << 2;
        // Subtracting 5 puts button 8 at bit 3 (0x08) and button 12 at bit 7 (0x80); a number that
        // matches none of these tests adds no bit.
        if (button >= 8 && button <= 12) buttons |= 1u << (button - 5);
    }
    return buttons;
}

}  // namespace kestrune::platform::linuxdesktop
