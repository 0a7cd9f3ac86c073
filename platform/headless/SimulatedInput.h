#pragma once
// The headless keyboard and mouse: key names from a keymap compiled with xkbcommon ("us" until
// a test switches the layout), the hot keys the host holds, which a simulated user presses, and
// every event the host posts, recorded as posted. Pointer moves and clicks move the simulated
// desktop's pointer.

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "platform/api/Input.h"
#include "platform/api/Platform.h"
#include "platform/common/HotKeyRegistry.h"
#include "platform/common/KeyNameTable.h"
#include "platform/common/PostedInputLog.h"

namespace kestrune::platform::headless {

class Desktop;

class SimulatedInput : public Input {
public:
    explicit SimulatedInput(Desktop& desktop);
    ~SimulatedInput() override;

    std::uint16_t keyCodeForName(const std::string& text) override { return keys_->keyCodeForName(text); }
    std::optional<Handle> registerHotKey(const std::string& name, HotKeyCombination combination,
                                         std::function<void()> pressed) override;
    std::vector<RegisteredHotKey> hotKeys() const override { return hotKeys_.hotKeys(); }
    void postKeys(const std::vector<KeyStroke>& strokes, const std::optional<RunningApplication>& target) override;
    void moveMouse(Point global) override;
    void mouseDown(MouseButton button, Point global, std::int64_t clickState, std::uint64_t flags) override;
    void mouseUp(MouseButton button, Point global) override;
    std::vector<PostedInput> postedInput() const override { return posted_.events(); }

    // Switches to the XKB layout of that name ("de"); false, changing nothing, when there is none.
    bool setLayout(const std::string& name);
    // A user presses the combination: the hot key holding it runs, and meanwhile the desktop
    // shows its modifiers as held. False when no hot key holds it.
    bool pressKey(HotKeyCombination combination);

private:
    void movePointer(Point global);

    Desktop& desktop_;
    xkb_context* context_;
    std::unique_ptr<KeyNameTable> keys_;
    HotKeyRegistry hotKeys_;
    PostedInputLog posted_;
};

// The simulated input of a headless platform; nullptr for any other backend.
SimulatedInput* headlessInput(Platform& platform);

}  // namespace kestrune::platform::headless
