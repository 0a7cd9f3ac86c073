#pragma once
// The passive grabs of one hot key on the root window: its key with its modifiers and each
// combination of the lock modifiers, so NumLock or CapsLock being on does not hide it. Made
// together, released together when the object goes.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::platform::linuxdesktop {

class KeyGrabs {
public:
    // The grabs, or none with the reason in refusal ("taken by another program").
    static std::unique_ptr<KeyGrabs> grab(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t key,
                                          const std::vector<std::uint16_t>& modifierSets, std::string& refusal);
    ~KeyGrabs();
    KeyGrabs(const KeyGrabs&) = delete;
    KeyGrabs& operator=(const KeyGrabs&) = delete;

    // The connection is gone and the grabs with it: nothing is left to release.
    void forget() { connection_ = nullptr; }

private:
    KeyGrabs(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t key, std::vector<std::uint16_t> grabbed);
    static void ungrab(xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t key,
                       const std::vector<std::uint16_t>& modifierSets);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_keycode_t key_;
    std::vector<std::uint16_t> modifierSets_;
};

}  // namespace kestrune::platform::linuxdesktop
