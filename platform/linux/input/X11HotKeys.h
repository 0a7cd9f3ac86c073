#pragma once
// Hot keys as passive key grabs on the root window of the input connection. Grabs are by key
// position: a new keymap or layout grabs the same positions again, wherever their keycodes went.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/api/Input.h"
#include "platform/common/HotKeyRegistry.h"
#include "platform/linux/input/InputConnection.h"
#include "platform/linux/input/KeyGrabs.h"
#include "platform/linux/input/ModifierMap.h"

namespace kestrune::platform::linuxdesktop {

class X11HotKeys {
public:
    explicit X11HotKeys(InputConnection& input);

    std::optional<Handle> registerHotKey(const std::string& name, HotKeyCombination combination,
                                         std::function<void()> pressed);
    std::vector<RegisteredHotKey> hotKeys() const { return registry_.hotKeys(); }

    // From the input connection.
    void keyPressed(xcb_keycode_t key, std::uint16_t state);
    void keyReleased(xcb_keycode_t key) { held_.erase(key); }
    void keymapChanged();
    void connectionLost();

private:
    struct Grabbed {
        std::string name;
        HotKeyCombination combination;
        xcb_keycode_t key = 0;
        std::uint16_t modifiers = 0;
        std::unique_ptr<KeyGrabs> grabs;
    };
    // The grabs for the combination on the keymap in use, or none with the reason.
    std::optional<Grabbed> grab(const std::string& name, HotKeyCombination combination, std::string& refusal);

    InputConnection& input_;
    ModifierMap modifiers_;
    HotKeyRegistry registry_;
    std::map<std::uint64_t, Grabbed> grabbed_;
    // Keys pressed and not yet released: a further press is the key repeating.
    std::set<xcb_keycode_t> held_;
};

}  // namespace kestrune::platform::linuxdesktop
