#pragma once
// What the user holds now, from the X server: the master pointer's position, buttons and
// modifiers in one XIQueryPointer, and the keys the information records ask about from the key
// map (XQueryKeymap) against the keycodes the current keyboard map binds to them (GDK's keymap,
// which follows layout changes). And when any of it changes, for the desktop's change counter.

#include <memory>
#include <optional>
#include <vector>

#include "platform/api/DesktopChanges.h"
#include "platform/api/InputState.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/desktop/PointerWarpWatch.h"
#include "platform/linux/desktop/RawInputWatch.h"

namespace kestrune::platform::linuxdesktop {

class PointerState : public InputState {
public:
    explicit PointerState(DesktopChanges& changes);
    ~PointerState() override;

    Point pointerLocation() const override;
    std::uint64_t modifierFlags() const override;
    bool isKeyDown(std::uint16_t keyCode) const override;
    std::uint32_t pressedMouseButtons() const override;

    // Advances the counter for what changed since the last call: from the raw input and the
    // warps X has sent by now, or, with an X server older than XInput 2.1, by looking at the
    // pointer and the keys (one pointer and one keymap round trip).
    void reportChanges();

private:
    // Whether the pointer, the modifiers, the buttons or the JIS keys differ from the last look.
    bool changedSinceLastLook();
    struct Reading {
        double rootX = 0, rootY = 0;  // physical pixels
        unsigned int modifiers = 0;
        std::uint32_t buttons = 0;
    };
    std::optional<Reading> read() const;
    // The keycodes bound to the JIS keys' keysyms in the current keyboard map.
    struct BoundKeys {
        std::vector<unsigned int> eisu, kana;
    };
    void bindKeys() const;
    bool heldIn(const char down[32], std::uint16_t keyCode) const;
    mutable std::optional<BoundKeys> boundKeys_;
    SignalConnection keysChanged_;

    int xiOpcode_ = -1;  // no XInput 2: GDK's core pointer answers
    struct Look {
        Point pointer;
        std::uint64_t modifiers = 0;
        std::uint32_t buttons = 0;
        bool eisu = false, kana = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    std::optional<Look> lastLook_;

    DesktopChanges& changes_;
    std::unique_ptr<RawInputWatch> rawInput_;  // null: looked at on every call
    std::unique_ptr<PointerWarpWatch> warps_;
    SignalConnection locksChanged_;
};

}  // namespace kestrune::platform::linuxdesktop
