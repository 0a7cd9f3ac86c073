/*
 * Fakes key, motion and button events on the server and records them in posted_ for later queries.
 * Posting does nothing when XTest is absent; otherwise the events are sent in order, logged, and
 * followed by one round trip on the connection. Keys with a target first pass through a focus
 * check that may activate the application and run the run loop for up to a second. Mouse events
 * have no target and go by position alone.
 */
#include "platform/linux/input/XTestSynthesis.h"

#include <gdk/gdk.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>

#include "Library/Log.h"
#include "Library/input/KeyCodes.h"
#include "platform/api/InputState.h"
#include "platform/linux/common/MonitorLayout.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Together these allow about a hundred looks at the focus before the keys are given up.
constexpr double kFocusWaitSeconds = 1.0;
constexpr double kFocusPollSeconds = 0.01;

// XCB allocates replies with malloc, so they are released with free and not delete.
template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;

// These are the X button numbers, in which the middle button comes before the right one. A value
// outside the enumeration counts as left.
std::uint8_t xButton(MouseButton button) {
    switch (button) {
        case MouseButton::left: return 1;
        case MouseButton::middle: return 2;
        case MouseButton::right: return 3;
    }
    return 1;
}

// X pixels per GDK point: the root window's scale.
int rootScale() {
    // Without a default root window the scale is taken as 1, so points pass through as pixels.
    GdkWindow* root = gdk_get_default_root_window();
    return root ? std::max(1, gdk_window_get_scale_factor(root)) : 1;
}

// The 0 asks the server to create the atom if no client has used the name yet, so XCB_NONE here
// means that the request failed.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr), &free);
    return reply ? reply->atom : XCB_NONE;
}

}  // namespace

XTestSynthesis::XTestSynthesis(InputConnection& input, RunLoop& runLoop, ApplicationActivation activate)
    : input_(input), runLoop_(runLoop), activate_(std::move(activate)) {}

std::vector<std::uint16_t> XTestSynthesis::modifierKeysOfFlags(std::uint64_t flags) {
    std::vector<std::uint16_t> keys;
    if (flags & modifier::command) keys.push_back(keys::modifierkey::command);
    if (flags & modifier::shift) keys.push_back(keys::modifierkey::shift);
    if (flags & modifier::control) keys.push_back(keys::modifierkey::control);
    if (flags & modifier::option) keys.push_back(keys::modifierkey::option);
    return keys;
}

// Needs the key table to be present. The value 0 can stand for no key because X keycodes start at
// 8.
xcb_keycode_t XTestSynthesis::xKeycode(std::uint16_t keyCode) {
    const auto key = input_.keys()->keycodeForKeyCode(keyCode);
    if (!key) log::write("synthesized input: key code " + std::to_string(keyCode) + " is no key on this keyboard");
    return key ? xcb_keycode_t(*key) : 0;
}

void XTestSynthesis::fakeKey(std::uint16_t keyCode, bool down) {
    const xcb_keycode_t key = xKeycode(keyCode);
    if (!key) return;
    xcb_test_fake_input(input_.connection(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

void XTestSynthesis::fakeMotion(Point global) {
    // Global points become root points first and are scaled after that. At scale 2 an x of 100.3
    // becomes 200.6 and is sent as 201.
    const Point root = MonitorLayout::current().rootFromGlobal(global);
    const int scale = rootScale();
    const auto pixel = [scale](double points) {
        // The protocol carries coordinates in 16 signed bits; without the clamp a far-off point
        // would wrap round to the other side.
        return std::int16_t(std::clamp(std::lround(points * scale), -32768L, 32767L));
    };
    // Detail 0 makes the motion absolute; 1 would make it relative to the pointer.
    xcb_test_fake_input(input_.connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, input_.root(), pixel(root.x),
                        pixel(root.y), 0);
}

bool XTestSynthesis::focusBelongsTo(std::int32_t processIdentifier) {
    xcb_connection_t* connection = input_.connection();
    // Looked up once and kept; after a failure it is still XCB_NONE, so the next call asks again.
    if (wmPid_ == XCB_NONE) wmPid_ = internAtom(connection, "_NET_WM_PID");
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &free);
    xcb_window_t window = focus ? focus->focus : XCB_NONE;
    // The focus may be on a child of the program's top-level window: walk up to the root.
    while (window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != input_.root()) {
        Reply<xcb_get_property_reply_t> pid(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, window, wmPid_, XCB_ATOM_CARDINAL, 0, 1), nullptr),
            &free);
        // A window without the property gives length 0, so the length is tested before the value
        // is read as one 32-bit number.
        if (pid && xcb_get_property_value_length(pid.get()) == 4 &&
            *static_cast<std::uint32_t*>(xcb_get_property_value(pid.get())) == std::uint32_t(processIdentifier))
            return true;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &free);
        // A window that vanished during the walk gives no reply; that ends the loop and counts as
        // not having the focus.
        window = tree ? tree->parent : XCB_NONE;
    }
    return false;
}

bool XTestSynthesis::bringToFocus(const RunningApplication& application) {
    const std::int32_t pid = application.processIdentifier;
    // An application that already has the focus is not activated again, so this path works without
    // an activation function.
    if (focusBelongsTo(pid)) return true;
    const std::string name = application.localizedName.value_or(std::to_string(pid));
    if (!activate_) {
        log::write("synthesized input: keys for '" + name +
                   "' not posted: bringing an application to the front is not available on this desktop");
        return false;
    }
    if (!activate_(application)) {
        log::write("synthesized input: keys for '" + name + "' not posted: it cannot be brought to the front");
        return false;
    }
    // The focus changes on the server, where nothing wakes our loop: look again every few ms.
    const Handle poll = runLoop_.scheduleRepeating(kFocusPollSeconds, [] {});
    // The empty timer only makes the loop turn, so the condition is tested about every 10 ms.
    // Other work on the loop can run before this returns.
    if (runLoop_.runUntil([&] { return focusBelongsTo(pid); }, kFocusWaitSeconds)) return true;
    log::write("synthesized input: keys for '" + name + "' not posted: none of its windows got the focus in time");
    return false;
}

void XTestSynthesis::postKeys(const std::vector<KeyStroke>& strokes, const std::optional<RunningApplication>& target) {
    if (!input_.hasXTest()) return;
    // The focus is checked once for the whole batch, not between strokes. If it fails, no stroke
    // is posted or logged.
    if (target && !bringToFocus(*target)) return;
    for (const KeyStroke& stroke : strokes) {
        fakeKey(stroke.keyCode, stroke.down);
        posted_.key(stroke.keyCode, stroke.down, target);
    }
    input_.roundTrip();
}

void XTestSynthesis::moveMouse(Point global) {
    if (!input_.hasXTest()) return;
    fakeMotion(global);
    posted_.mouseMoved(global);
    input_.roundTrip();
}

void XTestSynthesis::mouseDown(MouseButton button, Point global, std::int64_t clickState, std::uint64_t flags) {
    if (!input_.hasXTest()) return;
    // X has no modifier field on a faked press: the keys are held around it instead.
    const auto held = modifierKeysOfFlags(flags);
    fakeMotion(global);
    // For command and shift the server sees motion, command down, shift down, button press,
    // command up, shift up. The keys are up again before mouseUp, so a drag or release does not
    // carry them. The click state reaches only the log.
    for (std::uint16_t key : held) fakeKey(key, true);
    xcb_test_fake_input(input_.connection(), XCB_BUTTON_PRESS, xButton(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (std::uint16_t key : held) fakeKey(key, false);
    posted_.mouseDown(button, global, clickState, flags);
    input_.roundTrip();
}

void XTestSynthesis::mouseUp(MouseButton button, Point global) {
    if (!input_.hasXTest()) return;
    // Moving first puts the release at the given point, which is how a drag from an earlier
    // mouseDown ends there.
    fakeMotion(global);
    xcb_test_fake_input(input_.connection(), XCB_BUTTON_RELEASE, xButton(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    posted_.mouseUp(button, global);
    input_.roundTrip();
}

}  // namespace kestrune::platform::linuxdesktop
