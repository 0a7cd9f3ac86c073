// Global hot keys: registration from the settings record, removal by name, and the handler a
// press runs. Key names go through NSStringToKeyCode, which follows the keyboard layout in use.
#include <algorithm>
#include <exception>

#include "Library/Log.h"
#include "Library/input/KeyCodes.h"
#include "Library/text/CaseMapping.h"
#include "Library/value/CollectionUtilities.h"
#include "app/core/SettingsValueReading.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

// The key code of an entry: "keychar" when present decides it, else "keycode"; none for no key.
std::optional<std::uint16_t> entryKeyCode(const Dictionary& entry, TarnwickAppDelegate& host) {
    std::optional<std::int32_t> keyCode;
    if (const Value* given = entry.find("keycode")) keyCode = settings::readInteger(*given);
    if (const Value* keyChar = entry.find("keychar")) {
        const std::string* text = keyChar->text();
        keyCode = text ? std::optional<std::int32_t>(host.NSStringToKeyCode(*text)) : std::nullopt;
    }
    if (!keyCode || *keyCode < 0 || *keyCode >= keys::noKey) return std::nullopt;
    return std::uint16_t(*keyCode);
}

std::uint32_t entryModifierMask(const Dictionary& entry) {
    std::uint32_t mask = 0;
    const Value* given = entry.find("modifierkeylist");
    const List* names = given ? given->list() : nullptr;
    if (!names) return 0;
    for (const Value& item : *names) {
        const std::string* text = item.text();
        if (!text) continue;
        const std::string name = lowercased(*text);
        for (const keys::ModifierName& modifier : keys::modifierNames())
            if (name == modifier.name) mask |= modifier.maskBit;
    }
    return mask;
}

}  // namespace

std::uint16_t TarnwickAppDelegate::NSStringToKeyCode(const std::string& text) {
    return platform_.input().keyCodeForName(text);
}

void TarnwickAppDelegate::registerHotKey(const Value& hotKeys) {
    const List* entries = hotKeys.list();
    if (!entries) return;
    for (const Value& item : *entries) {
        const Dictionary* given = item.dictionary();
        if (!given) continue;
        const Dictionary entry = lowercaseKeyDictionary(*given);
        const Value* nameValue = entry.find("name");
        const std::string* name = nameValue ? nameValue->text() : nullptr;
        if (const Value* enable = entry.find("enable")) {
            const auto enabled = settings::readInteger(*enable);
            if (!enabled) continue;
            if (*enabled == 0) {
                if (name) removeHotKey(Value(List{Value(*name)}));
                continue;
            }
        }
        const auto keyCode = entryKeyCode(entry, *this);
        const std::uint32_t mask = entryModifierMask(entry);
        // Without a modifier a combination would take the bare key from every program.
        if (!name || !keyCode || mask == 0) continue;
        auto registration = platform_.input().registerHotKey(*name, {*keyCode, mask}, [this, hotKeyName = *name] {
            // A press comes from the desktop's main loop, not through a command: a failure stops here.
            try {
                hitHotKey(hotKeyName);
            } catch (const std::exception& error) {
                log::write("hot keys: the press of '" + hotKeyName + "' failed: " + error.what());
            }
        });
        if (registration) hotKeyArray.push_back({*name, std::move(*registration)});
    }
}

void TarnwickAppDelegate::removeHotKey(const Value& hotKeyNames) {
    const List* names = hotKeyNames.list();
    if (!names) return;
    for (const Value& item : *names) {
        const std::string* name = item.text();
        if (!name) continue;
        const auto first = std::find_if(hotKeyArray.begin(), hotKeyArray.end(),
                                        [&](const RegisteredHotKey& hotKey) { return hotKey.name == *name; });
        if (first != hotKeyArray.end()) hotKeyArray.erase(first);
    }
}

void TarnwickAppDelegate::hitHotKey(const std::string& name) {
    pendingHotKeyNames.push_back(name);
    // A press while a handler runs (also inside a command's nested wait) runs after it.
    if (script.handlerCallDepth == 0) runPendingHotKeys();
}

void TarnwickAppDelegate::runPendingHotKeys() {
    while (!pendingHotKeyNames.empty() && script.handlerCallDepth == 0) {
        const std::string name = std::move(pendingHotKeyNames.front());
        pendingHotKeyNames.pop_front();
        doHotKeyWithName(name);
    }
}

void TarnwickAppDelegate::doHotKeyWithName(const std::string& name) { doAppleScriptWithFunction("doHotKey" + name, {}); }

}  // namespace kestrune
