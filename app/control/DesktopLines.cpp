// The control lines about the desktop's facts: the running applications and the actions on them
// on every backend; the pointer, held keys, screens, running applications and the active one
// set on the headless desktop.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>

#include "Library/value/Conversion.h"
#include "app/Host.h"
#include "app/automation/RunningApplicationsWithNameOrBundleIdentifier.h"
#include "app/control/ControlChannel.h"
#include "app/control/JsonValues.h"
#include "app/core/InformationRecords.h"
#include "app/core/ScreenRecords.h"
#include "platform/headless/Desktop.h"

namespace kestrune {

namespace {

// The result is a view into the caller's text, so it lives no longer than that text. Text of
// blanks only must return early, since substr would throw when given npos as its start.
std::string_view trimmedText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The record goes from value to descriptor to text and back to JSON, so its fields take the same
// form as command replies. "active" is written afterwards, straight from the application.
nlohmann::ordered_json applicationJson(const platform::RunningApplication& application) {
    Dictionary fields;
    addApplicationFields(fields, application);
    auto json = nlohmann::ordered_json::parse(jsonFromDescriptor(*descriptorFromValue(Value(std::move(fields)))));
    json["active"] = application.active;
    return json;
}

// from_chars stops at the first character it cannot use, so the end is compared too: "12" passes
// while "12px", "+5" and empty text do not. It does accept "inf" and "nan", which the finite check
// turns away.
std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Each entry in the table below fills one of flag, key and button and leaves the others 0, so hold
// can merge all three without asking which kind of name it met.
struct HeldName {
    std::string_view name;
    std::uint64_t flag = 0;
    std::uint16_t key = 0;
    std::uint32_t button = 0;
};
// Mouse buttons are a bit mask counted from zero: mouseButton4 is 1 << 3, that is 8. Names are
// matched exactly, including their case.
constexpr HeldName kHeldNames[] = {
    {"control", platform::modifier::control},   {"command", platform::modifier::command},
    {"shift", platform::modifier::shift},       {"option", platform::modifier::option},
    {"fn", platform::modifier::function},       {"caps", platform::modifier::capsLock},
    {"eisuu", 0, platform::keycode::jisEisu},   {"kana", 0, platform::keycode::jisKana},
    {"mouseButtonLeft", 0, 0, 1u << 0},         {"mouseButtonRight", 0, 0, 1u << 1},
    {"mouseButtonCenter", 0, 0, 1u << 2},       {"mouseButton4", 0, 0, 1u << 3},
    {"mouseButton5", 0, 0, 1u << 4},            {"mouseButton6", 0, 0, 1u << 5},
    {"mouseButton7", 0, 0, 1u << 6},            {"mouseButton8", 0, 0, 1u << 7},
};

// The pointer leads into the constant table, so callers may keep it and never free it; null means
// the name is unknown.
const HeldName* heldName(std::string_view name) {
    for (const HeldName& each : kHeldNames)
        if (each.name == name) return &each;
    return nullptr;
}

// A JSON number the records would carry; nothing for anything else.
std::optional<double> jsonNumber(const nlohmann::json& object, const char* key) {
    // find gives end() for a value that is not an object, so this cannot throw on other JSON
    // kinds.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// A key that is missing and one holding another kind look the same to the caller; a number is not
// turned into text.
std::optional<std::string> jsonText(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

// An empty name lists every running application. The answer is one array in either case, so a name
// that matches nothing prints [] and not an error.
void ControlChannel::applications(std::string_view name) {
    const platform::Workspace& workspace = host_.platform().workspace();
    const auto listed = name.empty() ? workspace.runningApplications()
                                     : runningApplicationsWithNameOrBundleIdentifier(workspace, std::string(name));
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const auto& application : listed) json.push_back(applicationJson(application));
    // The indent of -1 keeps the reply on one line. Without the replace handler, dump would throw
    // on a name that is not valid UTF-8.
    out_ << json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

// Malformed arguments give an error line, but an application that cannot be found gives "false" on
// the output stream, just like a request the workspace turned down.
void ControlChannel::application(std::string_view arguments) {
    const auto space = arguments.find_first_of(" \t");
    const std::string_view action = arguments.substr(0, space);
    // Only the first blank separates, so the name may contain blanks: "hide Text Editor" gives the
    // action "hide" and the name "Text Editor".
    const std::string name(space == std::string_view::npos ? std::string_view{} : trimmedText(arguments.substr(space)));
    if (name.empty() || (action != "launch" && action != "activate" && action != "hide" && action != "terminate")) {
        err_ << "application: needs launch, activate, hide or terminate and a name" << std::endl;
        return;
    }
    platform::Workspace& workspace = host_.platform().workspace();
    bool asked = false;
    if (action == "launch") {
        // Launching looks the name up as an installed path, because the application need not be
        // running yet. The other actions search the running ones.
        if (const auto path = workspace.fullPathForApplication(name)) asked = workspace.launchApplication(*path);
    } else {
        const auto found = runningApplicationsWithNameOrBundleIdentifier(workspace, name);
        // When several applications match, only the first is acted on.
        if (!found.empty()) {
            // The last arm needs no test of its own: the check at the top leaves only terminate.
            // An action added there needs an arm here too, or it would terminate the application.
            asked = action == "activate" ? workspace.activateApplication(found.front())
                    : action == "hide"   ? workspace.hideApplication(found.front())
                                         : workspace.terminateApplication(found.front());
        }
    }
    out_ << (asked ? "true" : "false") << std::endl;
}

void ControlChannel::pointer(platform::headless::Desktop& desktop, std::string_view arguments) {
    const auto space = arguments.find_first_of(" \t");
    const auto x = number(arguments.substr(0, space));
    // Everything after the first blank must be a single number, so "10 20 30" is refused because
    // "20 30" does not parse whole.
    const auto y = space == std::string_view::npos ? std::nullopt : number(trimmedText(arguments.substr(space)));
    if (!x || !y) {
        err_ << "pointer: needs X and Y in global coordinates" << std::endl;
        return;
    }
    desktop.setPointerLocation(screen::globalPointFromFrameworkPoint({*x, *y}, desktop.screens()));
}

// The line gives the whole held state and not a change to it: whatever it does not name is
// released, and an empty line releases everything. All words are looked up before the desktop is
// touched, so one unknown name leaves the earlier state as it was. For example, "shift
// mouseButtonRight" sets the shift flag and the button mask 2.
void ControlChannel::hold(platform::headless::Desktop& desktop, std::string_view names) {
    std::uint64_t flags = 0;
    std::uint32_t buttons = 0;
    std::vector<std::uint16_t> keys;
    for (std::string_view rest = trimmedText(names); !rest.empty();) {
        const auto space = rest.find_first_of(" \t");
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : trimmedText(rest.substr(space));
        const HeldName* held = heldName(word);
        if (!held) {
            err_ << "hold: not a held-modifier name: " << word << std::endl;
            return;
        }
        flags |= held->flag;
        buttons |= held->button;
        if (held->key) keys.push_back(held->key);
    }
    desktop.setModifierFlags(flags);
    desktop.setPressedMouseButtons(buttons);
    // Both keys are written each time, since a key left out of this line must go up if an earlier
    // line held it down.
    for (std::uint16_t key : {platform::keycode::jisEisu, platform::keycode::jisKana})
        desktop.setKeyDown(key, std::find(keys.begin(), keys.end(), key) != keys.end());
}

void ControlChannel::screens(platform::headless::Desktop& desktop, std::string_view json) {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // test catches.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty()) {
        err_ << "screens: needs a JSON list of screen records, primary first" << std::endl;
        return;
    }
    struct GlobalScreen {
        platform::Rect frame, visible;
    };
    // The records are gathered unconverted first, because flipping them needs the primary screen's
    // height. A bad record further on also returns before the desktop has changed.
    std::vector<GlobalScreen> global;
    for (const auto& record : parsed) {
        const char* keys[] = {"x", "y", "width", "height", "visibleX", "visibleY", "visibleWidth", "visibleHeight"};
        double values[8];
        for (int i = 0; i < 8; ++i) {
            // All eight keys are required and must be JSON numbers; a string such as "1440" is
            // refused.
            const auto value = record.is_object() ? jsonNumber(record, keys[i]) : std::nullopt;
            if (!value) {
                err_ << "screens: each screen needs the numbers " << "x, y, width, height, visibleX, visibleY, "
                     << "visibleWidth and visibleHeight" << std::endl;
                return;
            }
            values[i] = *value;
        }
        global.push_back({{values[0], values[1], values[2], values[3]}, {values[4], values[5], values[6], values[7]}});
    }
    // The global origin is the primary screen's top-left corner, so the primary has no other.
    if (global.front().frame.x != 0 || global.front().frame.y != 0) {
        err_ << "screens: the primary screen (the first) is at x 0, y 0" << std::endl;
        return;
    }
    const double primaryHeight = global.front().frame.height;
    // Turns a y measured down from the primary's top into one measured up from its bottom, for the
    // rectangle's lower edge. With a primary 900 high, a visible area at y 25 and height 800 gets
    // 900 - 25 - 800 = 75. Every screen uses the primary's height, not its own, so that all share
    // one origin.
    auto toFramework = [primaryHeight](platform::Rect rect) {
        rect.y = primaryHeight - rect.y - rect.height;
        return rect;
    };
    std::vector<platform::Screen> list;
    for (const auto& each : global) list.push_back({toFramework(each.frame), toFramework(each.visible)});
    desktop.setScreens(std::move(list));
}

// Replaces the whole list, and only once every record has passed. Unlike screens, an empty list is
// accepted and means that nothing runs.
void ControlChannel::running(platform::headless::Desktop& desktop, std::string_view json) {
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        err_ << "running: needs a JSON list of applications, e.g. [{\"localizedName\": \"Mail\", "
                "\"processIdentifier\": 200}]"
             << std::endl;
        return;
    }
    std::vector<platform::RunningApplication> applications;
    for (const auto& record : parsed) {
        const auto pid = record.is_object() ? jsonNumber(record, "processIdentifier") : std::nullopt;
        // The identifier arrives as a double, so 200.5 must be refused, and the bound keeps the
        // conversion to 32 bits defined.
        if (!pid || *pid != std::floor(*pid) || std::abs(*pid) > 2147483647.0) {
            err_ << "running: each application needs a whole processIdentifier" << std::endl;
            return;
        }
        platform::RunningApplication application;
        application.processIdentifier = std::int32_t(*pid);
        // Name, bundle identifier and path are optional; one of the wrong kind counts as absent.
        // An "active" field is not read.
        application.localizedName = jsonText(record, "localizedName");
        application.bundleIdentifier = jsonText(record, "bundleIdentifier");
        if (auto path = jsonText(record, "path")) application.bundlePath = *path;
        applications.push_back(std::move(application));
    }
    // The active one stays active while it is still listed.
    const auto front = desktop.frontmostApplication();
    // The front application must be read before this call replaces the list it came from.
    desktop.setRunningApplications(std::move(applications));
    if (front) desktop.activateApplication(front->processIdentifier);
}

// "none" is tested before the text is read as a number, and it never gives an error line.
void ControlChannel::frontmost(platform::headless::Desktop& desktop, std::string_view which) {
    if (which == "none") {
        desktop.activateApplication(-1);
        return;
    }
    const auto pid = number(which);
    if (!pid || *pid != std::floor(*pid) || !desktop.activateApplication(std::int32_t(*pid)))
        err_ << "frontmost: needs the process identifier of a running application, or none" << std::endl;
}

}  // namespace kestrune
