#pragma once
// The keyboard and mouse: key names following the layout in use, system-wide hot keys, and
// input synthesized as if the user typed or clicked. Key codes and modifier masks are those of
// Library/input/KeyCodes.h; points are global coordinates (top-left of the primary screen, y
// down). Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/Geometry.h"
#include "platform/api/Handle.h"
#include "platform/api/Workspace.h"

namespace kestrune::platform {

struct HotKeyCombination {
    std::uint16_t keyCode = 0;
    std::uint32_t modifierMask = 0;
    friend bool operator==(const HotKeyCombination&, const HotKeyCombination&) = default;
};

struct RegisteredHotKey {
    std::string name;
    HotKeyCombination combination;
};

enum class MouseButton { left = 0, right = 1, middle = 2 };

struct KeyStroke {
    std::uint16_t keyCode = 0;
    bool down = true;
};

// What was posted, oldest first, as the control channel's state shows it.
struct PostedInput {
    enum class Event { keyDown, keyUp, mouseMoved, mouseDown, mouseUp };
    Event event = Event::keyDown;
    std::uint16_t keyCode = 0;
    std::optional<std::int32_t> target;  // the process the keys were meant for; none: the system
    MouseButton button = MouseButton::left;
    Point global;
    std::int64_t clickState = 0;  // presses only
    std::uint64_t flags = 0;      // presses only: the event flags of InputState.h
};

class Input {
public:
    virtual ~Input();

    // The key a name ("tab", any case) or a character the layout in use types without modifiers
    // ("a", not "A") stands for; keys::noKey for none. Follows layout changes.
    virtual std::uint16_t keyCodeForName(const std::string& text) = 0;

    // Registers a system-wide combination; pressed runs on the main thread once per press. None
    // when it is not registered (another program or this host holds it, the key or a modifier
    // does not exist here): the reason is logged with the name. The handle releases it.
    virtual std::optional<Handle> registerHotKey(const std::string& name, HotKeyCombination combination,
                                                 std::function<void()> pressed) = 0;
    // Registration order.
    virtual std::vector<RegisteredHotKey> hotKeys() const = 0;

    // Posts the strokes in order, to the focused window (no target) or to the application's
    // windows; returns once they are delivered, so later input cannot overtake them.
    virtual void postKeys(const std::vector<KeyStroke>& strokes, const std::optional<RunningApplication>& target) = 0;
    virtual void moveMouse(Point global) = 0;
    // The press carries clickState and the held modifiers of flags; the release neither.
    virtual void mouseDown(MouseButton button, Point global, std::int64_t clickState, std::uint64_t flags) = 0;
    virtual void mouseUp(MouseButton button, Point global) = 0;
    // The last 1,000 events posted.
    virtual std::vector<PostedInput> postedInput() const = 0;
};

}  // namespace kestrune::platform
