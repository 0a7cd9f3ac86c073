/*
 * Translates between key names, the host's key codes and the keys of an XKB keymap. The
 * constructor fixes the layout in an XKB state and asks each character key what it types without
 * modifiers; the resulting map answers keyCodeForName. Labels go the other way and ask the keymap
 * each time.
 */
#include "platform/common/KeyNameTable.h"

#include <glib.h>

#include <cctype>
#include <string_view>

#include "Library/input/KeyCodes.h"
#include "Library/text/CaseMapping.h"

namespace kestrune::platform {

namespace {

// GLib writes up to six bytes without a terminating zero, so the returned length sets the size of
// the string.
std::string utf8(std::uint32_t codePoint) {
    char buffer[8];
    return std::string(buffer, g_unichar_to_utf8(codePoint, buffer));
}

}  // namespace

KeyNameTable::KeyNameTable(xkb_keymap* keymap, xkb_layout_index_t layout)
    : keymap_(xkb_keymap_ref(keymap)), state_(xkb_state_new(keymap)), layout_(layout) {
    // The last argument locks the layout and the zeros leave the modifiers off; unmodifiedKeysym
    // depends on both.
    xkb_state_update_mask(state_, 0, 0, 0, 0, 0, layout_);
    // Ascending, so the highest code that types a character keeps it.
    for (std::uint16_t code = 0; code <= keys::lastCharacterKeyCode; ++code) {
        const auto key = keycodeForKeyCode(code);
        if (!key) continue;
        const std::uint32_t character = xkb_keysym_to_utf32(unmodifiedKeysym(*key));
        // Control characters (Return, Tab) are named keys, not typed ones.
        if (character >= 0x20 && character != 0x7F) keyCodeByCharacter_[utf8(character)] = code;
    }
}

KeyNameTable::~KeyNameTable() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
}

// Only named keys ignore case. A character must match what a key types unmodified, so "D" does not
// find a key that types "d".
std::uint16_t KeyNameTable::keyCodeForName(const std::string& text) const {
    if (auto named = keys::namedKeyCode(lowercased(text))) return *named;
    const auto typed = keyCodeByCharacter_.find(text);
    return typed == keyCodeByCharacter_.end() ? keys::noKey : typed->second;
}

std::optional<xkb_keycode_t> KeyNameTable::keycodeForKeyCode(std::uint16_t keyCode) const {
    const auto name = keys::xkbKeyName(keyCode);
    if (!name) return std::nullopt;
    const xkb_keycode_t key = xkb_keymap_key_by_name(keymap_, std::string(*name).c_str());
    if (key == XKB_KEYCODE_INVALID) return std::nullopt;
    return key;
}

// XKB brings the layout into the range the key has, since a key may have fewer layouts than the
// keymap. Of several symbols on a level the first is used.
xkb_keysym_t KeyNameTable::unmodifiedKeysym(xkb_keycode_t key) const {
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, key);
    if (layout == XKB_LAYOUT_INVALID) return XKB_KEY_NoSymbol;
    const xkb_level_index_t level = xkb_state_key_get_level(state_, key, layout);
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, key, layout, level, &syms) < 1) return XKB_KEY_NoSymbol;
    return syms[0];
}

std::string KeyNameTable::keyLabel(std::uint16_t keyCode) const {
    const auto key = keycodeForKeyCode(keyCode);
    const xkb_keysym_t sym = key ? unmodifiedKeysym(*key) : XKB_KEY_NoSymbol;
    if (sym == XKB_KEY_NoSymbol) return "key code " + std::to_string(keyCode);
    const std::uint32_t character = xkb_keysym_to_utf32(sym);
    // The space is left out, so it shows as its keysym name "space"; so do characters beyond
    // ASCII, "ä" as "adiaeresis".
    if (character > 0x20 && character < 0x7F) return std::string(1, char(std::toupper(int(character))));
    char name[64];
    xkb_keysym_get_name(sym, name, sizeof name);
    return name;
}

xkb_keymap* compileKeymap(xkb_context* context, const std::string& layout) {
    // The null fields leave rules, model, variant and options to xkbcommon's defaults.
    const xkb_rule_names names{nullptr, nullptr, layout.c_str(), nullptr, nullptr};
    return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
}

}  // namespace kestrune::platform
