/*
 * Holds one X connection, turns its key and keymap events into callbacks, and keeps a key table
 * for the current layout. The constructor goes step by step and stops at the first failure; keys_
 * is filled near its end, and usable() depends on it. Events come in through readable() when the
 * socket has data, or through drainQueued() when a round trip has already pulled them into XCB's
 * queue. Both pass them to dispatch(), which rebuilds the table before it reports a keymap change.
 * A broken connection is noticed in checkLost() and is final.
 */
#include "platform/linux/input/InputConnection.h"

#include <glib-unix.h>
// xcb's XKB header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdlib>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

constexpr std::uint16_t kKeyboardEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
constexpr std::uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                    XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                    XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                    XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
// Only the layout matters to the key table: modifier presses would wake us for nothing.
constexpr std::uint16_t kGroupParts =
    XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;

void logUnusable(const std::string& why) {
    log::write("hot keys and synthesized input: " + why + "; hot keys register nothing and nothing is posted");
}

}  // namespace

InputConnection::InputConnection() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even when it fails, and that object has to be disconnected
    // as well.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        logUnusable("no X display");
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the screen the display name selects: for screen 1 the iterator advances once. The
    // test of rem keeps it from running past the last screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;

    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase_,
                                     nullptr)) {
        logUnusable("the X server has no XKB extension");
        return;
    }
    deviceId_ = xkb_x11_get_core_keyboard_device_id(connection_);
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
    // Missing XTest rules out posting alone; hot keys go on working, so the constructor does not
    // stop here.
    xtest_ = xtest && xtest->present;
    if (!xtest_) log::write("synthesized input: the X server has no XTest extension; nothing is posted");
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Events are selected before the keymap is first read, so a change made in between still
    // raises an event.
    if (deviceId_ < 0 || !selectKeyboardEvents()) {
        logUnusable("the keyboard cannot be read through XKB");
        return;
    }
    // A held combination then repeats as presses without releases, which tells repeats apart.
    xcb_xkb_per_client_flags(connection_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                             XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
    reloadKeymap();
    // reloadKeymap() keeps the former table when it fails; on this first call there is none, so
    // null means failure.
    if (!keys_) {
        logUnusable("the keymap cannot be read");
        return;
    }
    watch_ = SourceId(g_unix_fd_add(xcb_get_file_descriptor(connection_),
                                    GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &InputConnection::readable, this));
}

void InputConnection::noteUse() {
    if (used_) return;
    used_ = true;
    if (std::getenv("WAYLAND_DISPLAY"))
        log::write("hot keys and synthesized input: a Wayland session; hot keys work only while an X11 window has "
                   "the focus, and keys and clicks reach only X11 windows");
}

InputConnection::~InputConnection() {
    // The sources go first, so that no callback can run on a connection that is being closed.
    watch_.reset();
    drain_.reset();
    keys_.reset();
    if (context_) xkb_context_unref(context_);
    if (connection_) xcb_disconnect(connection_);
}

// The affect fields say which bits the request touches and the details fields switch those bits
// on. The checked request waits for the server's verdict, where a null error means success.
bool InputConnection::selectKeyboardEvents() {
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = kGroupParts;
    details.stateDetails = kGroupParts;
    const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
        connection_, std::uint16_t(deviceId_), kKeyboardEvents, 0, 0, kMapParts, kMapParts, &details);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    free(error);
    return !error;
}

// Replacing the table destroys the former one, so a pointer from keys() must not be kept across a
// keymap change. If the state cannot be read, the table is built for the layout known before.
void InputConnection::reloadKeymap() {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, connection_, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        log::write("hot keys: the new keymap cannot be read; the former one stays");
        return;
    }
    if (xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, deviceId_)) {
        layout_ = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        xkb_state_unref(state);
    }
    keys_ = std::make_unique<KeyNameTable>(keymap, layout_);
    xkb_keymap_unref(keymap);
}

gboolean InputConnection::readable(gint, GIOCondition, gpointer self) {
    auto& input = *static_cast<InputConnection*>(self);
    while (xcb_generic_event_t* event = xcb_poll_for_event(input.connection_)) {
        input.dispatch(event);
        free(event);
        // A callback run by dispatch() may call roundTrip() and find the connection broken there.
        if (input.lost_) break;
    }
    // xcb_poll_for_event() returns null for an empty queue and for a broken connection alike, so
    // the two are told apart here.
    input.checkLost();
    if (input.lost_) {
        // Removing the source from its own callback is allowed; it stops being dispatched.
        input.watch_.reset();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean InputConnection::drainQueued(gpointer self) {
    auto& input = *static_cast<InputConnection*>(self);
    // Cleared before dispatching, so that a callback that makes a round trip can schedule another
    // drain.
    input.drain_.reset();
    while (!input.lost_) {
        // Takes what XCB has already read and leaves the socket to readable().
        xcb_generic_event_t* event = xcb_poll_for_queued_event(input.connection_);
        if (!event) break;
        input.dispatch(event);
        free(event);
    }
    return G_SOURCE_REMOVE;
}

void InputConnection::scheduleDrain() {
    // Replies read while waiting can bring events into XCB's queue without the socket becoming
    // readable again.
    if (!drain_ && !lost_) drain_ = SourceId(g_idle_add(&InputConnection::drainQueued, this));
}

void InputConnection::dispatch(xcb_generic_event_t* event) {
    // The top bit marks events sent by another client with SendEvent: 0x82 becomes 2, a key press.
    // Errors of unchecked requests arrive as type 0 and are dropped.
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (events_.keyPressed) events_.keyPressed(press->detail, press->state);
    } else if (type == XCB_KEY_RELEASE) {
        const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
        if (events_.keyReleased) events_.keyReleased(release->detail);
    } else if (type == XCB_MAPPING_NOTIFY) {
        reloadKeymap();
        if (events_.keymapChanged) events_.keymapChanged();
    } else if (type == xkbEventBase_) {
        // XKB events share one event code, so their kind is sorted out from a second field.
        dispatchXkb(event);
    }
}

void InputConnection::dispatchXkb(xcb_generic_event_t* event) {
    // The cast is there to reach xkbType and deviceID, which sit at the same place in the XKB
    // events handled here.
    const auto* any = reinterpret_cast<xcb_xkb_new_keyboard_notify_event_t*>(event);
    if (any->deviceID != deviceId_) return;
    if (any->xkbType == XCB_XKB_STATE_NOTIFY) {
        const auto* state = reinterpret_cast<xcb_xkb_state_notify_event_t*>(event);
        // The table already fits this layout. With layout_ at 0, an event for group 1 goes on to
        // the reload and one for group 0 ends here.
        if (state->group == layout_) return;
    } else if (any->xkbType != XCB_XKB_NEW_KEYBOARD_NOTIFY && any->xkbType != XCB_XKB_MAP_NOTIFY) {
        return;
    }
    reloadKeymap();
    if (events_.keymapChanged) events_.keymapChanged();
}

bool InputConnection::roundTrip() {
    if (!usable()) return false;
    // The server handles a client's requests in order, so the reply to this harmless query shows
    // that the earlier ones are done. A broken connection gives a null reply, which free()
    // accepts.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    checkLost();
    scheduleDrain();
    return !lost_;
}

void InputConnection::checkLost() {
    if (lost_ || !connection_ || !xcb_connection_has_error(connection_)) return;
    // Set before the callback, so that usable() is already false inside it and a nested call
    // returns at once. The connection object itself stays until the destructor.
    lost_ = true;
    log::write("hot keys and synthesized input: the X connection was lost; its hot keys are gone and nothing more "
               "is grabbed or posted");
    if (events_.lost) events_.lost();
}

}  // namespace kestrune::platform::linuxdesktop
