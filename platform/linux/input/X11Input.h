/*
 * Forwards the host's input calls to one worker for hot keys and one for synthesized events, both
 * holding a reference to the connection stored here. Registering a hot key, posting keys, moving
 * the mouse and pressing a button call noteUse() on the connection before they are forwarded.
 */
#pragma once
// The desktop's keyboard and mouse facility: key names from the server's keymap and layout,
// hot keys as key grabs and input through XTest, all on one input connection of the backend.

#include "platform/api/Input.h"
#include "platform/api/RunLoop.h"
#include "platform/linux/input/InputConnection.h"
#include "platform/linux/input/X11HotKeys.h"
#include "platform/linux/input/XTestSynthesis.h"

namespace kestrune::platform::linuxdesktop {

class X11Input : public Input {
public:
    // An empty activate is accepted: keys meant for an application that lacks the focus are then
    // logged and not posted.
    X11Input(RunLoop& runLoop, ApplicationActivation activate);

    std::uint16_t keyCodeForName(const std::string& text) override;
    std::optional<Handle> registerHotKey(const std::string& name, HotKeyCombination combination,
                                         std::function<void()> pressed) override {
        connection_.noteUse();
        return hotKeys_.registerHotKey(name, combination, std::move(pressed));
    }
    std::vector<RegisteredHotKey> hotKeys() const override { return hotKeys_.hotKeys(); }
    void postKeys(const std::vector<KeyStroke>& strokes, const std::optional<RunningApplication>& target) override {
        connection_.noteUse();
        synthesis_.postKeys(strokes, target);
    }
    void moveMouse(Point global) override {
        connection_.noteUse();
        synthesis_.moveMouse(global);
    }
    void mouseDown(MouseButton button, Point global, std::int64_t clickState, std::uint64_t flags) override {
        connection_.noteUse();
        synthesis_.mouseDown(button, global, clickState, flags);
    }
    void mouseUp(MouseButton button, Point global) override { synthesis_.mouseUp(button, global); }
    std::vector<PostedInput> postedInput() const override { return synthesis_.postedInput(); }

private:
    // Must stay the first member. The workers use it while they are constructed or keep a
    // reference to it, and the hot keys' destructors release their grabs through it, so it has to
    // be built first and destroyed last.
    InputConnection connection_;
    X11HotKeys hotKeys_;
    XTestSynthesis synthesis_;
};

}  // namespace kestrune::platform::linuxdesktop
