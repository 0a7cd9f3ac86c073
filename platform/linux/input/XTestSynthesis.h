#pragma once
// Keys and mouse events posted through XTest on the input connection, as if from the user's
// own keyboard and mouse. Points are global (the script's) and go to the server in root pixels.
//
// X cannot address keys to one program: they go to the window with the input focus. Keys meant
// for an application therefore wait until one of its windows has the focus (it is activated
// first), and are not posted at all when none gets it.

#include <functional>
#include <optional>
#include <vector>

#include "platform/api/Input.h"
#include "platform/api/RunLoop.h"
#include "platform/common/PostedInputLog.h"
#include "platform/linux/input/InputConnection.h"

namespace kestrune::platform::linuxdesktop {

// Brings one of the application's windows to the front; false when it cannot.
using ApplicationActivation = std::function<bool(const RunningApplication& application)>;

class XTestSynthesis {
public:
    XTestSynthesis(InputConnection& input, RunLoop& runLoop, ApplicationActivation activate);

    void postKeys(const std::vector<KeyStroke>& strokes, const std::optional<RunningApplication>& target);
    void moveMouse(Point global);
    void mouseDown(MouseButton button, Point global, std::int64_t clickState, std::uint64_t flags);
    void mouseUp(MouseButton button, Point global);
    std::vector<PostedInput> postedInput() const { return posted_.events(); }

private:
    bool focusBelongsTo(std::int32_t processIdentifier);
    bool bringToFocus(const RunningApplication& application);
    // The X keycode of a key code; 0 (logged) when the keymap has no such key.
    xcb_keycode_t xKeycode(std::uint16_t keyCode);
    void fakeKey(std::uint16_t keyCode, bool down);
    void fakeMotion(Point global);
    // The modifier keys of the event flags, in the order command, shift, control, option.
    static std::vector<std::uint16_t> modifierKeysOfFlags(std::uint64_t flags);

    InputConnection& input_;
    RunLoop& runLoop_;
    ApplicationActivation activate_;
    PostedInputLog posted_;
    xcb_atom_t wmPid_ = XCB_NONE;
};

}  // namespace kestrune::platform::linuxdesktop
