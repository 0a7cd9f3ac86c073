#pragma once
// The key codes scripts use: the virtual key numbering the host's scripts were written for (0 is
// the key that types "a" on a US keyboard), 16 bits wide, 0xFFFF for no key. Each code stands for
// a physical key, named here by its XKB key name, so that the keymap in use (any layout, any
// keycode set) finds the key; the named keys ("tab", "f5") are a fixed table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::keys {

inline constexpr std::uint16_t noKey = 0xFFFF;
// Codes from 0 to this one are looked at for the characters a layout types.
inline constexpr std::uint16_t lastCharacterKeyCode = 128;

// The hot-key modifier mask bits.
namespace mask {
inline constexpr std::uint32_t command = 0x0100;
inline constexpr std::uint32_t shift = 0x0200;
inline constexpr std::uint32_t option = 0x0800;
inline constexpr std::uint32_t control = 0x1000;
}  // namespace mask

// The modifier keys a key press holds, by the code of their left-hand key.
namespace modifierkey {
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
}  // namespace modifierkey

// The code of a named key ("tab", "f5", "¥"); the name must already be lower case.
std::optional<std::uint16_t> namedKeyCode(std::string_view lowercaseName);

// The XKB name of the code's key ("AC01" for 0); none for a code without a key here (fn, 63).
std::optional<std::string_view> xkbKeyName(std::uint16_t keyCode);

struct ModifierName {
    std::string_view name;
    std::uint32_t maskBit;
};
// "command", "shift", "option", "control", in the order lists of them are shown.
const std::vector<ModifierName>& modifierNames();

// The mask's modifier names in the order above.
std::vector<std::string> modifierNamesOfMask(std::uint32_t modifierMask);

}  // namespace kestrune::keys
