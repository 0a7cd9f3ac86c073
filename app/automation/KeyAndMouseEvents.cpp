// Keys and mouse events posted as if the user typed or clicked: "Post" "KeyE", "Move", "Clck".
#include <chrono>
#include <cmath>
#include <thread>

#include "Library/Log.h"
#include "Library/input/KeyCodes.h"
#include "Library/text/CaseMapping.h"
#include "Library/text/NumericText.h"
#include "Library/value/CollectionUtilities.h"
#include "app/automation/RunningApplicationsWithNameOrBundleIdentifier.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

// A click held longer would stall the host (it sleeps on the main thread) for nothing a user does.
constexpr float kLongestPressSeconds = 10;

// Each row ties a lower-case name to the key code postKeyEvent presses and to the flag mouseClick
// sets, so typed keys and clicks share one table.
struct ModifierKey {
    std::string_view name;
    std::uint16_t keyCode;
    std::uint64_t flag;
};

// The order in which modifier keys go down and come up.
constexpr ModifierKey kModifierKeys[] = {
    {"command", keys::modifierkey::command, platform::modifier::command},
    {"shift", keys::modifierkey::shift, platform::modifier::shift},
    {"control", keys::modifierkey::control, platform::modifier::control},
    {"option", keys::modifierkey::option, platform::modifier::option},
};

// Numbers where a number is needed: a number, the leading number of a text, else 0.
double realValue(const Value* value) {
    // Lookups hand over a null pointer for an absent key, which reads as 0 here and in
    // integerValue.
    if (!value) return 0;
    if (const Number* number = value->number()) return number->asDouble();
    if (const std::string* text = value->text()) return leadingRealValue(*text);
    return 0;
}

// Whole-number counterpart of realValue, with the same fallbacks: a list or a record gives 0.
std::int32_t integerValue(const Value* value) {
    if (!value) return 0;
    if (const Number* number = value->number()) return number->asInt32();
    if (const std::string* text = value->text()) return leadingIntegerValue(*text);
    return 0;
}

// A value that is present but not a text also gives the fallback, so a number given as the button
// still means "left".
std::string textOr(const Value* value, std::string fallback) {
    const std::string* text = value ? value->text() : nullptr;
    return text ? *text : fallback;
}

// Exact comparison: "Shift" in the list does not match the table's "shift". Items that are not
// texts are skipped, and a null list holds nothing.
bool listHolds(const List* list, std::string_view name) {
    if (!list) return false;
    for (const Value& item : *list)
        if (const std::string* text = item.text(); text && *text == name) return true;
    return false;
}

// Only these exact lower-case names are recognised; "Right" or an unknown text presses the left
// button.
platform::MouseButton mouseButtonNamed(const std::string& button) {
    if (button == "right") return platform::MouseButton::right;
    if (button == "middle") return platform::MouseButton::middle;
    return platform::MouseButton::left;
}

float cappedPressSeconds(float seconds) {
    // Written as a negation so that NaN, for which every comparison is false, also gives 0 along
    // with zero and negative times.
    if (!(seconds > 0)) return 0;
    // A press of 25 s is logged and held for 10 s.
    if (seconds > kLongestPressSeconds) {
        log::write("Clck: a press of " + std::to_string(seconds) + " s is cut to 10 s");
        return kLongestPressSeconds;
    }
    return seconds;
}

}  // namespace

void TarnwickAppDelegate::handleAppleEvent_postKeyEvent(const CommandRequest& request, CommandReply&) {
    if (const Dictionary* record = request.record()) postKeyEvent(*record);
}

// Builds the whole sequence before posting it in one call: modifiers down, key down and up,
// modifiers up. With "command" and "shift" and one key that makes six strokes: command down, shift
// down, key down, key up, command up, shift up. Modifiers are released in table order, not in
// reverse.
void TarnwickAppDelegate::postKeyEvent(const Dictionary& given) {
    const Dictionary record = lowercaseKeyDictionary(given);
    std::optional<platform::RunningApplication> target;
    if (const Value* app = record.find("app")) {
        const std::string* name = app->text();
        // An "app" that is not a text, or that matches no running application, ends the command
        // without posting, so the keys do not land elsewhere. An empty text counts like an absent
        // "app" and leaves the target unset.
        if (!name) return;
        if (!name->empty()) {
            const auto running = runningApplicationsWithNameOrBundleIdentifier(platform_.workspace(), *name);
            if (running.empty()) return;
            // When several applications match, the first in the workspace's order receives the
            // keys.
            target = running.front();
        }
    }
    const Value* modifierValue = record.find("modifierkeylist");
    const List* modifiers = modifierValue ? modifierValue->list() : nullptr;
    std::uint16_t keyCode = keys::noKey;
    if (const Value* given = record.find("keycode")) keyCode = std::uint16_t(integerValue(given));
    // "keychar" wins over "keycode" whenever it is present: one that is not a text discards the
    // code already read and leaves no key.
    if (const Value* keyChar = record.find("keychar"))
        keyCode = keyChar->text() ? NSStringToKeyCode(*keyChar->text()) : keys::noKey;

    std::vector<platform::KeyStroke> strokes;
    for (const ModifierKey& modifier : kModifierKeys)
        if (listHolds(modifiers, modifier.name)) strokes.push_back({modifier.keyCode, true});
    // Without a key the modifiers alone are pressed and released.
    if (keyCode != keys::noKey) {
        strokes.push_back({keyCode, true});
        strokes.push_back({keyCode, false});
    }
    for (const ModifierKey& modifier : kModifierKeys)
        if (listHolds(modifiers, modifier.name)) strokes.push_back({modifier.keyCode, false});
    if (!strokes.empty()) platform_.input().postKeys(strokes, target);
}

void TarnwickAppDelegate::handleAppleEvent_moveMouse(const CommandRequest& request, CommandReply&) {
    platform_.input().moveMouse({realValue(request.item(0)), realValue(request.item(1))});
}

void TarnwickAppDelegate::handleAppleEvent_mouseClick(const CommandRequest& request, CommandReply&) {
    const Dictionary* given = request.record();
    if (!given) return;
    const Dictionary record = lowercaseKeyDictionary(*given);
    // The defaults are texts so that they pass through the same conversions as the script's
    // values. They replace absent keys only: a "clickcount" that cannot be read as a number
    // becomes 0, not 1.
    const Value defaultClickCount("1");
    const Value defaultPressSeconds("0.1");
    const Value* clickCount = record.find("clickcount");
    const Value* pressSeconds = record.find("presssec");
    mouseClick(textOr(record.find("button"), "left"), integerValue(clickCount ? clickCount : &defaultClickCount),
               textOr(record.find("modifierkeys"), ""), float(realValue(record.find("x"))),
               float(realValue(record.find("y"))), float(realValue(pressSeconds ? pressSeconds : &defaultPressSeconds)));
}

// Also called by performAction for element clicks. The result is 0 whatever happens.
int TarnwickAppDelegate::mouseClick(const std::string& button, std::int64_t clickCount,
                                    const std::string& modifierKeys, float x, float y, float pressSeconds) {
    const platform::MouseButton pressed = mouseButtonNamed(button);
    const std::string names = lowercased(modifierKeys);
    std::uint64_t flags = 0;
    // A substring search, so "command,shift" and "ShiftCommand" both set the two flags; no
    // separator is needed.
    for (const ModifierKey& modifier : kModifierKeys)
        if (names.find(modifier.name) != std::string::npos) flags |= modifier.flag;
    const platform::Point point{x, y};
    // X has no click-state field: one press and release whatever the count, and toolkits count
    // a second click soon after as a double click, as they do for the user's.
    platform_.input().mouseDown(pressed, point, clickCount, flags);
    // The button stays down for this long, and the calling thread waits; with 0 the release
    // follows at once.
    std::this_thread::sleep_for(std::chrono::duration<float>(cappedPressSeconds(pressSeconds)));
    platform_.input().mouseUp(pressed, point);
    return 0;
}

}  // namespace kestrune
