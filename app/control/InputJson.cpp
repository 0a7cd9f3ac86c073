/*
 * Turns registered hot keys and posted input into JSON for the channel's state, and carries out
 * the two lines that act on the simulated keyboard. The state half only reads the platform and
 * works on every backend. The line half first claims the command by name, then asks for the
 * headless input, and only then parses arguments, so another backend answers with an error however
 * the line is written. Each failure writes one error line and returns.
 */
#include "app/control/InputJson.h"

#include <charconv>
#include <ostream>
#include <sstream>
#include <string>

#include "Library/input/KeyCodes.h"
#include "Library/text/CaseMapping.h"
#include "platform/api/Platform.h"
#include "platform/headless/SimulatedInput.h"

namespace kestrune {

namespace {

const char* eventName(platform::PostedInput::Event event) {
    switch (event) {
        case platform::PostedInput::Event::keyDown: return "keyDown";
        case platform::PostedInput::Event::keyUp: return "keyUp";
        case platform::PostedInput::Event::mouseMoved: return "mouseMoved";
        case platform::PostedInput::Event::mouseDown: return "mouseDown";
        case platform::PostedInput::Event::mouseUp: return "mouseUp";
    }
    // Reached only by a value outside the enumerators; the function must still return a name.
    return "keyDown";
}

// The fields depend on the event: key events carry a key code and a target and return early, while
// mouse events carry a position. A reader should look at "event" before the rest.
nlohmann::ordered_json postedInputJson(const platform::PostedInput& input) {
    using Event = platform::PostedInput::Event;
    nlohmann::ordered_json json = {{"event", eventName(input.event)}};
    if (input.event == Event::keyDown || input.event == Event::keyUp) {
        json["keyCode"] = input.keyCode;
        // Input posted to no particular target is written as "system" rather than null.
        json["target"] = input.target ? nlohmann::ordered_json(*input.target) : nlohmann::ordered_json("system");
        return json;
    }
    // A move has no button, so the field is left out instead of showing a misleading number.
    if (input.event != Event::mouseMoved) json["button"] = int(input.button);
    json["x"] = input.global.x;
    json["y"] = input.global.y;
    if (input.event == Event::mouseDown) {
        json["clickState"] = input.clickState;
        json["flags"] = input.flags;
    }
    return json;
}

// A number is a key code; other text a key name or character, as scripts give "keychar".
std::optional<std::uint16_t> keyCodeOf(platform::Input& input, const std::string& key) {
    // The number is tried first, so "5" is key code 5 and not the character 5. The whole text must
    // be digits that fit 16 bits; "70000" does not fit and goes on to the name lookup.
    std::uint16_t code = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), code);
    if (error == std::errc() && end == key.data() + key.size()) return code;
    const std::uint16_t named = input.keyCodeForName(key);
    if (named == keys::noKey) return std::nullopt;
    return named;
}

// The key and all modifiers are checked before anything is pressed, so a wrong word at the end of
// the line presses nothing.
void pressKey(platform::headless::SimulatedInput& input, std::string_view rest, std::ostream& err) {
    std::istringstream words{std::string(rest)};
    std::string key;
    if (!(words >> key)) {
        err << "press-key: needs a key (a key code, name or character) and the modifiers held" << std::endl;
        return;
    }
    const auto keyCode = keyCodeOf(input, key);
    if (!keyCode) {
        err << "press-key: '" << key << "' names no key on the current layout" << std::endl;
        return;
    }
    std::uint32_t mask = 0;
    for (std::string word; words >> word;) {
        // Lowering the case lets "Command" and "command" name the same modifier. Repeating one
        // changes nothing, as the bits are merged with or.
        const std::string name = lowercased(word);
        std::uint32_t bit = 0;
        for (const keys::ModifierName& modifier : keys::modifierNames())
            if (name == modifier.name) bit = modifier.maskBit;
        // The bit stays 0 when no name matched, so 0 marks an unknown word.
        if (!bit) {
            err << "press-key: '" << word << "' is not command, shift, option or control" << std::endl;
            return;
        }
        mask |= bit;
    }
    if (!input.pressKey({*keyCode, mask})) err << "press-key: no hot key holds that combination" << std::endl;
}

}  // namespace

void addInputState(nlohmann::ordered_json& state, platform::Platform& platform) {
    nlohmann::ordered_json hotKeys = nlohmann::ordered_json::array();
    for (const platform::RegisteredHotKey& hotKey : platform.input().hotKeys())
        hotKeys.push_back({{"name", hotKey.name},
                           {"keyCode", hotKey.combination.keyCode},
                           {"modifiers", keys::modifierNamesOfMask(hotKey.combination.modifierMask)}});
    // The list is written even when empty, so the key is present in every state.
    state["hotKeys"] = hotKeys;
    nlohmann::ordered_json posted = nlohmann::ordered_json::array();
    for (const platform::PostedInput& input : platform.input().postedInput()) posted.push_back(postedInputJson(input));
    state["postedInput"] = posted;
}

// The result says whether the command belongs here, not whether it succeeded: a line that failed
// with an error also gives true, and false leaves the line to the caller.
bool serveInputControlLine(platform::Platform& platform, std::string_view command, std::string_view rest,
                           std::ostream& err) {
    if (command != "press-key" && command != "layout") return false;
    auto* input = platform::headless::headlessInput(platform);
    if (!input) {
        err << command << ": the " << platform.backendName()
            << " desktop takes real keys only; its layout is the desktop's" << std::endl;
        return true;
    }
    if (command == "press-key") {
        pressKey(*input, rest, err);
    } else if (rest.empty() || rest.find_first_of(" \t") != std::string_view::npos) {
        // The rest is not trimmed here, so a blank after the name is refused as well as a second
        // word.
        err << "layout: needs one XKB layout name, e.g. layout de" << std::endl;
    } else if (!input->setLayout(std::string(rest))) {
        err << "layout: no XKB layout named '" << rest << "'" << std::endl;
    }
    return true;
}

}  // namespace kestrune
