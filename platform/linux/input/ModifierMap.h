#pragma once
// Which X modifier bits the host's modifier names and the lock keys are on, read from the
// server's modifier mapping: command is the modifier holding Super, option the one holding Alt
// or Meta; NumLock and ScrollLock are wherever the keymap put them.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune::platform {
class KeyNameTable;
}

namespace kestrune::platform::linuxdesktop {

class ModifierMap {
public:
    ModifierMap() = default;
    static ModifierMap read(xcb_connection_t* connection, const KeyNameTable& keys);

    // The X modifier bits of a hot-key mask; none when one of its modifiers is on no key here.
    std::optional<std::uint16_t> xModifiers(std::uint32_t hotKeyMask) const;
    // Every combination of the lock bits (Lock, NumLock, ScrollLock), 0 first.
    std::vector<std::uint16_t> lockCombinations() const;
    std::uint16_t lockBits() const { return lockBits_; }

private:
    std::uint16_t command_ = 0;
    std::uint16_t option_ = 0;
    std::uint16_t lockBits_ = XCB_MOD_MASK_LOCK;
};

}  // namespace kestrune::platform::linuxdesktop
