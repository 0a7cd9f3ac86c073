/*
 * Turns input requests into records and desktop state instead of real device events. Key codes are
 * looked up in the current keymap table, hot keys wait in a registry until pressKey runs one, and
 * whatever the host posts goes to a log. The mouse calls also move the desktop's pointer, with y
 * flipped.
 */
#include "platform/headless/SimulatedInput.h"

#include "Library/input/KeyCodes.h"
#include "platform/headless/Desktop.h"

namespace kestrune::platform::headless {

namespace {

// The registry's masks and the desktop's event flags are separate bit sets, so each modifier is
// mapped by hand. Bits other than these four are dropped.
std::uint64_t eventFlagsOfMask(std::uint32_t modifierMask) {
    std::uint64_t flags = 0;
    if (modifierMask & keys::mask::command) flags |= modifier::command;
    if (modifierMask & keys::mask::shift) flags |= modifier::shift;
    if (modifierMask & keys::mask::option) flags |= modifier::option;
    if (modifierMask & keys::mask::control) flags |= modifier::control;
    return flags;
}

}  // namespace

SimulatedInput::SimulatedInput(Desktop& desktop)
    : desktop_(desktop), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    // An unknown layout name is answered by setLayout; xkbcommon need not say it too.
    xkb_context_set_log_level(context_, XKB_LOG_LEVEL_CRITICAL);
    xkb_keymap* keymap = compileKeymap(context_, "us");
    keys_ = std::make_unique<KeyNameTable>(keymap, 0);
    xkb_keymap_unref(keymap);
}

SimulatedInput::~SimulatedInput() {
    // Members outlive this body, so the table is released here, ahead of the context its keymap
    // was compiled in.
    keys_.reset();
    xkb_context_unref(context_);
}

bool SimulatedInput::setLayout(const std::string& name) {
    xkb_keymap* keymap = compileKeymap(context_, name);
    // Compiling comes before any change, so a failure leaves the old table in use. Registered hot
    // keys are not touched by a switch.
    if (!keymap) return false;
    keys_ = std::make_unique<KeyNameTable>(keymap, 0);
    xkb_keymap_unref(keymap);
    return true;
}

std::optional<Handle> SimulatedInput::registerHotKey(const std::string& name, HotKeyCombination combination,
                                                     std::function<void()> pressed) {
    if (!keys_->keycodeForKeyCode(combination.keyCode)) {
        logRefusedHotKey(name, describeCombination(*keys_, combination), "no such key on this keyboard");
        return std::nullopt;
    }
    if (const std::string* holder = hotKeys_.holderOf(combination)) {
        logRefusedHotKey(name, describeCombination(*keys_, combination), "already registered as '" + *holder + "'");
        return std::nullopt;
    }
    const std::uint64_t id = hotKeys_.add(name, combination, std::move(pressed));
    // The closure reaches the registry through this, so it must not run after this object is gone.
    return Handle([this, id] { hotKeys_.remove(id); });
}

bool SimulatedInput::pressKey(HotKeyCombination combination) {
    const auto pressed = hotKeys_.pressedCallback(combination);
    if (!pressed) return false;
    const std::uint64_t before = desktop_.modifierFlags();
    // Modifiers already held stay held: with shift down, a command combination shows shift and
    // command during the callback, then shift alone again.
    desktop_.setModifierFlags(before | eventFlagsOfMask(combination.modifierMask));
    pressed();
    desktop_.setModifierFlags(before);
    return true;
}

void SimulatedInput::postKeys(const std::vector<KeyStroke>& strokes, const std::optional<RunningApplication>& target) {
    for (const KeyStroke& stroke : strokes) posted_.key(stroke.keyCode, stroke.down, target);
}

void SimulatedInput::movePointer(Point global) {
    const auto screens = desktop_.screens();
    const Rect primary = screens.empty() ? Rect{} : screens.front().frame;
    // Flips y about the primary screen, the first in the list: with a frame at y 0 and height 900,
    // a global y of 100 becomes 800.
    desktop_.setPointerLocation({global.x, primary.y + primary.height - global.y});
}

void SimulatedInput::moveMouse(Point global) {
    posted_.mouseMoved(global);
    movePointer(global);
}

void SimulatedInput::mouseDown(MouseButton button, Point global, std::int64_t clickState, std::uint64_t flags) {
    posted_.mouseDown(button, global, clickState, flags);
    movePointer(global);
}

void SimulatedInput::mouseUp(MouseButton button, Point global) {
    posted_.mouseUp(button, global);
    movePointer(global);
}

}  // namespace kestrune::platform::headless
