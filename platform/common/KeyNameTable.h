#pragma once
// The key-name lookup over an xkbcommon keymap and the layout (group) in use: the same
// translation for the headless backend, which compiles its keymap from names, and the desktop,
// which reads the server's. Rebuilt, not patched, when the keymap or the layout changes.

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kestrune::platform {

class KeyNameTable {
public:
    // Takes a reference of the keymap.
    KeyNameTable(xkb_keymap* keymap, xkb_layout_index_t layout);
    ~KeyNameTable();
    KeyNameTable(const KeyNameTable&) = delete;
    KeyNameTable& operator=(const KeyNameTable&) = delete;

    // The named keys first (lower-cased), then the characters the codes 0-128 type without
    // modifiers, the highest code winning; keys::noKey for none.
    std::uint16_t keyCodeForName(const std::string& text) const;
    // The keymap's key at the code's position, found by XKB name (aliases count); none for a
    // code without a position or a position the keymap lacks.
    std::optional<xkb_keycode_t> keycodeForKeyCode(std::uint16_t keyCode) const;
    // How the logs show the key: what it types ("D" for d) or its keysym name ("Return").
    std::string keyLabel(std::uint16_t keyCode) const;

    xkb_keymap* keymap() const { return keymap_; }

private:
    xkb_keysym_t unmodifiedKeysym(xkb_keycode_t key) const;

    xkb_keymap* keymap_;
    xkb_state* state_;  // no modifiers, the layout locked
    xkb_layout_index_t layout_;
    std::map<std::string, std::uint16_t> keyCodeByCharacter_;
};

// A keymap compiled from XKB names ("us", "de"), with the system's xkb-data; null when the
// layout is unknown. The caller owns the reference.
xkb_keymap* compileKeymap(xkb_context* context, const std::string& layout);

}  // namespace kestrune::platform
