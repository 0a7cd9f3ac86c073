#pragma once
// The hot keys a backend holds, in registration order, with what each runs when pressed. Both
// backends refuse a combination the host already holds: the first registration keeps it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/api/Input.h"

namespace kestrune::platform {

class KeyNameTable;

class HotKeyRegistry {
public:
    // The name of the hot key holding the combination, or null.
    const std::string* holderOf(HotKeyCombination combination) const;
    // An identifier for remove.
    std::uint64_t add(std::string name, HotKeyCombination combination, std::function<void()> pressed);
    void remove(std::uint64_t id);
    void clear() { entries_.clear(); }

    std::vector<RegisteredHotKey> hotKeys() const;
    std::vector<HotKeyCombination> combinations() const;
    // What the combination runs, copied so that the handler may remove its own hot key; empty
    // when none holds it.
    std::function<void()> pressedCallback(HotKeyCombination combination) const;

private:
    struct Entry {
        std::uint64_t id;
        RegisteredHotKey hotKey;
        std::function<void()> pressed;
    };
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

// "command+shift+D": the modifiers in the order the state lists them, then the key.
std::string describeCombination(const KeyNameTable& keys, HotKeyCombination combination);

// Logs why the hot key is not registered, with its name and combination.
void logRefusedHotKey(const std::string& name, const std::string& combination, const std::string& reason);

}  // namespace kestrune::platform
