/*
 * Claims one key on the root window under several modifier states as a unit: either the server
 * grants all of them and the caller owns an object holding them, or the caller gets null, a
 * reason, and no grab is kept. The constructor is private, so instances come from the factory. The
 * destructor releases the grabs and needs the connection object to exist still, unless forget()
 * was called first.
 */
#include "platform/linux/input/KeyGrabs.h"

#include <cstdlib>

namespace kestrune::platform::linuxdesktop {

namespace {
constexpr std::uint8_t kBadAccess = 10;
}

std::unique_ptr<KeyGrabs> KeyGrabs::grab(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t key,
                                         const std::vector<std::uint16_t>& modifierSets, std::string& refusal) {
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t modifiers : modifierSets)
        cookies.push_back(xcb_grab_key_checked(connection, 0, root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    std::vector<std::uint16_t> grabbed;
    std::uint8_t errorCode = 0;
    // All requests went out before this first check, so the server works through the batch while
    // we wait for one answer. cookies[i] belongs to modifierSets[i].
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookies[i])) {
            if (!errorCode) errorCode = error->error_code;
            free(error);
        } else {
            grabbed.push_back(modifierSets[i]);
        }
    }
    // Tested before errorCode: on a broken connection xcb_request_check can return null too, so
    // grabbed may list sets that were never granted.
    if (xcb_connection_has_error(connection)) {
        refusal = "the X connection was lost";
        return nullptr;
    }
    if (errorCode) {
        // With sets 0, 2 and 16 and a refusal of 2, this releases 0 and 16.
        ungrab(connection, root, key, grabbed);
        xcb_flush(connection);
        refusal = errorCode == kBadAccess ? "taken by another program"
                                          : "the X server refused the grab (error " + std::to_string(errorCode) + ")";
        return nullptr;
    }
    return std::unique_ptr<KeyGrabs>(new KeyGrabs(connection, root, key, std::move(grabbed)));
}

KeyGrabs::KeyGrabs(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t key,
                   std::vector<std::uint16_t> grabbed)
    : connection_(connection), root_(root), key_(key), modifierSets_(std::move(grabbed)) {}

KeyGrabs::~KeyGrabs() {
    if (!connection_ || xcb_connection_has_error(connection_)) return;
    ungrab(connection_, root_, key_, modifierSets_);
    xcb_flush(connection_);
}

void KeyGrabs::ungrab(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t key,
                      const std::vector<std::uint16_t>& modifierSets) {
    for (std::uint16_t modifiers : modifierSets) xcb_ungrab_key(connection, key, root, modifiers);
}

}  // namespace kestrune::platform::linuxdesktop
