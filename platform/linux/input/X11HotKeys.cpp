/*
 * Registers hot keys by grabbing their keys on the server and runs the matching callback when a
 * press arrives. The registry holds names and callbacks, grabbed_ holds the server side, and one
 * id links the two. Key events pass a filter for repeats and lock bits before they are compared
 * with the grabs. Entries outlive a failed grab or a lost connection with null grabs, so a later
 * keymap change can try them again.
 */
#include "platform/linux/input/X11HotKeys.h"

namespace kestrune::platform::linuxdesktop {

X11HotKeys::X11HotKeys(InputConnection& input) : input_(input) {
    if (input_.usable()) modifiers_ = ModifierMap::read(input_.connection(), *input_.keys());
}

// Needs a usable connection, because the key table is dereferenced without a test; both callers
// check that first.
std::optional<X11HotKeys::Grabbed> X11HotKeys::grab(const std::string& name, HotKeyCombination combination,
                                                    std::string& refusal) {
    const KeyNameTable& keys = *input_.keys();
    const auto key = keys.keycodeForKeyCode(combination.keyCode);
    if (!key) {
        refusal = "no such key on this keyboard";
        return std::nullopt;
    }
    const auto modifiers = modifiers_.xModifiers(combination.modifierMask);
    if (!modifiers) {
        refusal = "one of its modifiers is on no key of this keyboard";
        return std::nullopt;
    }
    std::vector<std::uint16_t> sets;
    // X matches a grab against the exact modifier state. Control (4) with lock combinations 0, 2,
    // 16 and 18 therefore needs grabs for 4, 6, 20 and 22.
    for (std::uint16_t locks : modifiers_.lockCombinations()) sets.push_back(*modifiers | locks);
    auto grabs = KeyGrabs::grab(input_.connection(), input_.root(), xcb_keycode_t(*key), sets, refusal);
    if (!grabs) return std::nullopt;
    return Grabbed{name, combination, xcb_keycode_t(*key), *modifiers, std::move(grabs)};
}

std::optional<Handle> X11HotKeys::registerHotKey(const std::string& name, HotKeyCombination combination,
                                                 std::function<void()> pressed) {
    if (!input_.usable()) {
        // The raw key code is logged because describeCombination needs the key table, which is not
        // relied on here.
        logRefusedHotKey(name, "key code " + std::to_string(combination.keyCode), "no keyboard to grab on");
        return std::nullopt;
    }
    const std::string shown = describeCombination(*input_.keys(), combination);
    // X lets one client grab a combination twice without a word: the first hot key keeps it.
    if (const std::string* holder = registry_.holderOf(combination)) {
        logRefusedHotKey(name, shown, "already registered as '" + *holder + "'");
        return std::nullopt;
    }
    std::string refusal;
    auto grabbed = grab(name, combination, refusal);
    if (!grabbed) {
        logRefusedHotKey(name, shown, refusal);
        return std::nullopt;
    }
    // Added only once the grab has succeeded, so a refused combination does not count as held. The
    // handle's action captures this object and must not run after it is gone.
    const std::uint64_t id = registry_.add(name, combination, std::move(pressed));
    grabbed_.emplace(id, std::move(*grabbed));
    return Handle([this, id] {
        grabbed_.erase(id);
        registry_.remove(id);
    });
}

void X11HotKeys::keyPressed(xcb_keycode_t key, std::uint16_t state) {
    if (!held_.insert(key).second) return;
    // Keeps the eight modifier bits and drops mouse buttons and locks. State 0x114 with lock bits
    // 0x12 becomes 0x14, then 0x04, which is plain Control.
    const std::uint16_t modifiers = state & 0xFF & ~modifiers_.lockBits();
    for (const auto& [id, grabbed] : grabbed_) {
        if (grabbed.key != key || grabbed.modifiers != modifiers || !grabbed.grabs) continue;
        // A copy: the handler may remove its own hot key.
        if (auto pressed = registry_.pressedCallback(grabbed.combination)) pressed();
        // Leaving at once matters: the handler may have erased the entry this loop stands on.
        return;
    }
}

void X11HotKeys::keymapChanged() {
    if (!input_.usable()) return;
    modifiers_ = ModifierMap::read(input_.connection(), *input_.keys());
    held_.clear();
    for (auto& [id, grabbed] : grabbed_) {
        grabbed.grabs.reset();
        std::string refusal;
        if (auto again = grab(grabbed.name, grabbed.combination, refusal)) {
            grabbed = std::move(*again);
        } else {
            // The entry stays with null grabs, which keyPressed skips, and the next keymap change
            // tries it again.
            logRefusedHotKey(grabbed.name, describeCombination(*input_.keys(), grabbed.combination),
                             "not grabbed again on the new keymap: " + refusal);
        }
    }
}

void X11HotKeys::connectionLost() {
    // Forgetting comes before the reset, since the destructor would otherwise use the lost
    // connection.
    for (auto& [id, grabbed] : grabbed_)
        if (grabbed.grabs) grabbed.grabs->forget();
    for (auto& [id, grabbed] : grabbed_) grabbed.grabs.reset();
    held_.clear();
}

}  // namespace kestrune::platform::linuxdesktop
