/*
 * Keeps hot keys in a plain list that is searched from the front, so lookups by combination find
 * the earliest registration. Callers ask holderOf before add, because add itself does not look for
 * a combination already held; the identifier from add is what remove takes.
 */
#include "platform/common/HotKeyRegistry.h"

#include <algorithm>

#include "Library/Log.h"
#include "Library/input/KeyCodes.h"
#include "platform/common/KeyNameTable.h"

namespace kestrune::platform {

// The pointer leads into the list, so it must not be kept across add, remove or clear.
const std::string* HotKeyRegistry::holderOf(HotKeyCombination combination) const {
    for (const Entry& entry : entries_)
        if (entry.hotKey.combination == combination) return &entry.hotKey.name;
    return nullptr;
}

// Identifiers count up from 1 and are not used again, even after clear, so an old one cannot
// remove a newer hot key.
std::uint64_t HotKeyRegistry::add(std::string name, HotKeyCombination combination, std::function<void()> pressed) {
    const std::uint64_t id = nextId_++;
    entries_.push_back({id, {std::move(name), combination}, std::move(pressed)});
    return id;
}

// An unknown identifier changes nothing.
void HotKeyRegistry::remove(std::uint64_t id) {
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

std::vector<RegisteredHotKey> HotKeyRegistry::hotKeys() const {
    std::vector<RegisteredHotKey> list;
    for (const Entry& entry : entries_) list.push_back(entry.hotKey);
    return list;
}

std::vector<HotKeyCombination> HotKeyRegistry::combinations() const {
    std::vector<HotKeyCombination> list;
    for (const Entry& entry : entries_) list.push_back(entry.hotKey.combination);
    return list;
}

std::function<void()> HotKeyRegistry::pressedCallback(HotKeyCombination combination) const {
    for (const Entry& entry : entries_)
        if (entry.hotKey.combination == combination) return entry.pressed;
    return {};
}

std::string describeCombination(const KeyNameTable& keyNames, HotKeyCombination combination) {
    std::string text;
    for (const std::string& name : keys::modifierNamesOfMask(combination.modifierMask)) text += name + "+";
    return text + keyNames.keyLabel(combination.keyCode);
}

void logRefusedHotKey(const std::string& name, const std::string& combination, const std::string& reason) {
    log::write("hot keys: '" + name + "' (" + combination + "): " + reason);
}

}  // namespace kestrune::platform
