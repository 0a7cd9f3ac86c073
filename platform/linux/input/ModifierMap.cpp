/*
 * Turns the server's table of modifier keys into the few bits that hot keys need. Reading it
 * matches the keys on each movable modifier against the keymap's symbols; the result then
 * translates hot-key masks into X bits and lists the lock states a grab has to cover. The object
 * is a snapshot, so it must be read again when the keymap changes.
 */
#include "platform/linux/input/ModifierMap.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>
#include <memory>

#include "Library/input/KeyCodes.h"
#include "platform/common/KeyNameTable.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Looks through each layout and shift level of the key, so a symbol reached only with Shift or in
// a second layout counts as well.
bool keyCarries(xkb_keymap* keymap, xcb_keycode_t key, std::initializer_list<xkb_keysym_t> wanted) {
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts_for_key(keymap, key); ++layout)
        for (xkb_level_index_t level = 0; level < xkb_keymap_num_levels_for_key(keymap, key, layout); ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
            for (int i = 0; i < count; ++i)
                for (xkb_keysym_t sym : wanted)
                    if (syms[i] == sym) return true;
        }
    return false;
}

}  // namespace

ModifierMap ModifierMap::read(xcb_connection_t* connection, const KeyNameTable& keys) {
    ModifierMap map;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&free)> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr), &free);
    // Without a reply the defaults stand: Shift and Control still translate, command and option do
    // not, and CapsLock is the one lock bit.
    if (!reply) return map;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    // Shift, Lock and Control are fixed; the five others are wherever the keys were put.
    for (int modifier = 3; modifier < 8; ++modifier) {
        const std::uint16_t bit = std::uint16_t(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            // The table is eight rows of perModifier keycodes. With 4 per row, row 6 and i = 1
            // give index 25, and a match there stands for bit 0x40. Unused places hold 0.
            const xcb_keycode_t key = keycodes[modifier * perModifier + i];
            if (key == 0) continue;
            // The lowest modifier that matches wins for command and option, while lock bits add
            // up, since NumLock and ScrollLock can sit on different modifiers.
            if (!map.command_ && keyCarries(keys.keymap(), key, {XKB_KEY_Super_L, XKB_KEY_Super_R})) map.command_ = bit;
            if (!map.option_ && keyCarries(keys.keymap(), key, {XKB_KEY_Alt_L, XKB_KEY_Alt_R, XKB_KEY_Meta_L}))
                map.option_ = bit;
            if (keyCarries(keys.keymap(), key, {XKB_KEY_Num_Lock, XKB_KEY_Scroll_Lock})) map.lockBits_ |= bit;
        }
    }
    return map;
}

std::optional<std::uint16_t> ModifierMap::xModifiers(std::uint32_t hotKeyMask) const {
    std::uint16_t bits = 0;
    if (hotKeyMask & keys::mask::shift) bits |= XCB_MOD_MASK_SHIFT;
    if (hotKeyMask & keys::mask::control) bits |= XCB_MOD_MASK_CONTROL;
    if (hotKeyMask & keys::mask::command) {
        if (!command_) return std::nullopt;
        bits |= command_;
    }
    if (hotKeyMask & keys::mask::option) {
        if (!option_) return std::nullopt;
        bits |= option_;
    }
    return bits;
}

std::vector<std::uint16_t> ModifierMap::lockCombinations() const {
    std::vector<std::uint16_t> combinations{0};
    // Each lock bit doubles the list: lock bits 0x12 give {0}, then {0, 2}, then {0, 2, 0x10,
    // 0x12}. The loop ends when the shift pushes the bit out of 16 bits and leaves 0.
    for (std::uint16_t bit = 1; bit; bit = std::uint16_t(bit << 1)) {
        if (!(lockBits_ & bit)) continue;
        // The count is taken before the list grows; testing size() in the loop would never end.
        const std::size_t count = combinations.size();
        for (std::size_t i = 0; i < count; ++i) combinations.push_back(combinations[i] | bit);
    }
    return combinations;
}

}  // namespace kestrune::platform::linuxdesktop
