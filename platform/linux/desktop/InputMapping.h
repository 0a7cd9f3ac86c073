#pragma once
// X's modifier state and button numbers as the information records name them. Pure, so the
// mapping can be checked on tables.

#include <cstdint>
#include <vector>

namespace kestrune::platform::linuxdesktop {

// Shift, Control, Mod1 (Alt) and Mod4 (Super) are "shift", "control", "option" and "command";
// Lock is caps lock. X has no Fn modifier: that flag is never set.
std::uint64_t modifierFlagsFromX(unsigned int state);

// X buttons 1, 3 and 2 are left, right and centre (bits 0, 1, 2); 8 to 12 are the fourth to the
// eighth (bits 3 to 7). 4 to 7 are the wheel's steps, never held.
std::uint32_t pressedButtonsFromX(const std::vector<int>& heldButtons);

}  // namespace kestrune::platform::linuxdesktop
