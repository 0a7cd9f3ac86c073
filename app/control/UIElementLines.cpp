/*
 * Drives the simulated accessibility tree from control lines and shows its elements as JSON.
 * serveUIElementLine screens the command, obtains the simulation and lets serveLine do the work:
 * target splits off the process and child path, parsed reads the JSON, and the FromJson helpers
 * build descriptions and attribute values. Input is converted completely before the simulation is
 * called, so a malformed line changes nothing. The reason for a failure travels back in one error
 * string, printed at the end. The jsonFrom functions go the other way, for ui-tree, while
 * addUIElementState reports the elements the delegate holds and the actions performed.
 */
#include "app/control/UIElementLines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

#include "app/Host.h"
#include "app/automation/UIElementUtilities.h"
#include "app/control/JsonValues.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;
using platform::AXValue;
using platform::headless::SimulatedAccessibility;
using platform::headless::SimulatedElementDescription;
using platform::headless::SimulatedElementPath;

// The size test makes the match exact: an object with x, y and w is neither a point nor a
// rectangle. The keys passed in must be distinct for this to hold.
bool hasExactly(const Json& object, std::initializer_list<const char*> keys) {
    if (object.size() != keys.size()) return false;
    // The contains test has to come first, since reading a missing key of a const JSON object is
    // undefined.
    for (const char* key : keys)
        if (!object.contains(key) || !object[key].is_number()) return false;
    return true;
}

std::optional<AXValue> axValueFromJson(const Json& json, std::string& error) {
    if (json.is_string()) return AXValue{json.get<std::string>()};
    if (json.is_boolean()) return AXValue{json.get<bool>()};
    // Whole numbers are tested before numbers in general, as the wider test also accepts them: 3
    // becomes an integer and 3.0 a double.
    if (json.is_number_integer()) return AXValue{json.get<std::int64_t>()};
    if (json.is_number()) return AXValue{json.get<double>()};
    if (json.is_array()) {
        platform::AXValueList items;
        for (const Json& item : json) {
            auto value = axValueFromJson(item, error);
            // One bad item fails the whole list, and the error names that item.
            if (!value) return std::nullopt;
            items.push_back(std::move(*value));
        }
        return AXValue{std::move(items)};
    }
    if (json.is_object()) {
        // Valid only after hasExactly has confirmed the key and its number; whole numbers widen to
        // double, so {"x": 1, "y": 2} is the point (1.0, 2.0).
        auto n = [&](const char* key) { return json[key].get<double>(); };
        if (hasExactly(json, {"x", "y", "w", "h"})) return AXValue{platform::AXRect{n("x"), n("y"), n("w"), n("h")}};
        if (hasExactly(json, {"x", "y"})) return AXValue{platform::AXPoint{n("x"), n("y")}};
        if (hasExactly(json, {"w", "h"})) return AXValue{platform::AXSize{n("w"), n("h")}};
        // A range counts in whole units, so {"pos": 0, "len": 2.5} falls through to the error.
        if (hasExactly(json, {"pos", "len"}) && json["pos"].is_number_integer() && json["len"].is_number_integer())
            return AXValue{platform::AXRange{json["pos"].get<std::int64_t>(), json["len"].get<std::int64_t>()}};
    }
    error = "not an attribute value: " + json.dump() +
            " (a text, number, truth value, list, {\"x\",\"y\"}, {\"w\",\"h\"}, {\"x\",\"y\",\"w\",\"h\"} or {\"pos\",\"len\"})";
    return std::nullopt;
}

Json jsonFromAXValue(const AXValue& value) {
    return std::visit(
        [](const auto& held) -> Json {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                          std::is_same_v<T, double> || std::is_same_v<T, bool>) {
                return held;
            } else if constexpr (std::is_same_v<T, platform::AXValueList>) {
                Json items = Json::array();
                for (const AXValue& item : held) items.push_back(jsonFromAXValue(item));
                return items;
            } else if constexpr (std::is_same_v<T, platform::AXPoint>) {
                // Pairs that start with a text make the library build an object here, not an array
                // of arrays.
                return {{"x", held.x}, {"y", held.y}};
            } else if constexpr (std::is_same_v<T, platform::AXSize>) {
                return {{"w", held.w}, {"h", held.h}};
            } else if constexpr (std::is_same_v<T, platform::AXRect>) {
                return {{"x", held.x}, {"y", held.y}, {"w", held.w}, {"h", held.h}};
            } else if constexpr (std::is_same_v<T, platform::AXRange>) {
                return {{"pos", held.pos}, {"len", held.len}};
            } else {
                // Kinds without a JSON form show as null, which axValueFromJson refuses, so such
                // an attribute cannot be fed back in.
                return nullptr;
            }
        },
        value.value);
}

std::optional<std::vector<std::pair<std::string, AXValue>>> attributesFromJson(const Json& json, std::string& error) {
    if (!json.is_object()) {
        error = "the attributes are a JSON object of names and values";
        return std::nullopt;
    }
    // A list of pairs keeps the order in which the names were given.
    std::vector<std::pair<std::string, AXValue>> attributes;
    for (const auto& [name, given] : json.items()) {
        auto value = axValueFromJson(given, error);
        if (!value) return std::nullopt;
        attributes.emplace_back(name, std::move(*value));
    }
    return attributes;
}

std::optional<std::vector<std::string>> namesFromJson(const Json& json, const char* key, std::string& error) {
    std::vector<std::string> names;
    // No key means an empty list, a success; only a key of the wrong shape gives an empty
    // optional.
    if (!json.contains(key)) return names;
    const bool listOfNames = json[key].is_array() &&
                             std::all_of(json[key].begin(), json[key].end(), [](const Json& name) { return name.is_string(); });
    if (!listOfNames) {
        error = std::string("\"") + key + "\" is a list of names";
        return std::nullopt;
    }
    for (const Json& name : json[key]) names.push_back(name.get<std::string>());
    return names;
}

std::optional<Json> parsed(std::string_view text, std::string& error) {
    try {
        return parseJsonWithinDepth(text);
    } catch (const nlohmann::json::exception& e) {
        error = std::string("not JSON: ") + e.what();
        return std::nullopt;
    }
}

// Accepts the word only if all of it is a number in 32-bit range: "-7" passes, while "12a", "+12",
// an empty word and "2147483648" do not.
std::optional<std::int32_t> processIdentifier(std::string_view word) {
    std::int32_t pid = 0;
    const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), pid);
    if (failure != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return pid;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "PID" or "PID [PATH] REST": the process, the path, and what follows it.
struct Target {
    std::int32_t processIdentifier = 0;
    SimulatedElementPath path;
    // A view into the line passed to target, so it must be used while that text lives.
    std::string_view rest;
};

// Traced for 42 [0, 2] {"role": "AXButton"}: the process is 42, the first closing bracket ends the
// path text [0, 2], whose positions become 0 and 2, and rest is the JSON object. Without withPath,
// rest is whatever follows the process.
std::optional<Target> target(std::string_view arguments, bool withPath, std::string& error) {
    arguments = trimmed(arguments);
    const auto space = arguments.find_first_of(" \t");
    const auto pid = processIdentifier(arguments.substr(0, space));
    if (!pid) {
        error = "needs a process identifier first";
        return std::nullopt;
    }
    Target found{*pid, {}, space == std::string_view::npos ? std::string_view{} : trimmed(arguments.substr(space))};
    if (!withPath) return found;
    // The first closing bracket is enough because a path holds only numbers; a nested list such as
    // [[0], 1] is cut to [[0] and fails to parse.
    const auto close = found.rest.find(']');
    const auto path = found.rest.starts_with('[') && close != std::string_view::npos
                          ? parsed(found.rest.substr(0, close + 1), error)
                          : std::nullopt;
    // Replaces any message from parsed with the expected form of a path.
    if (!path) {
        error = "needs a path of child positions after the process, e.g. [0, 2]";
        return std::nullopt;
    }
    // The path [] is accepted and adds no steps; a step of 1.0 is refused because it is not stored
    // as an integer.
    for (const Json& step : *path) {
        if (!step.is_number_integer()) {
            error = "a path holds child positions only, e.g. [0, 2]";
            return std::nullopt;
        }
        found.path.push_back(step.get<std::int64_t>());
    }
    found.rest = trimmed(found.rest.substr(close + 1));
    return found;
}

std::optional<platform::RunningApplication> applicationFromJson(const Json& json, std::string& error) {
    const auto pid = json.find("processIdentifier");
    // The range is checked on the 64-bit number, before the narrowing cast below could change it:
    // 2147483648 is refused. The test is on the absolute value, so the lowest accepted identifier
    // is -2147483647.
    if (pid == json.end() || !pid->is_number_integer() || std::abs(pid->get<std::int64_t>()) > INT32_MAX) {
        error = "needs a whole processIdentifier";
        return std::nullopt;
    }
    platform::RunningApplication application;
    application.processIdentifier = std::int32_t(pid->get<std::int64_t>());
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = json.find(key);
        // A value of the wrong type counts as absent and raises no error.
        if (found == json.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    application.localizedName = text("localizedName");
    application.bundleIdentifier = text("bundleIdentifier");
    if (auto path = text("path")) application.bundlePath = *path;
    return application;
}

bool serveLine(SimulatedAccessibility& simulation, std::string_view command, std::string_view rest, std::ostream& out,
               std::string& error) {
    // Handled before target is called, because this line begins with JSON and not with a process
    // identifier.
    if (command == "ui-app") {
        const auto json = parsed(rest, error);
        if (!json || !json->is_object()) {
            // An error already set comes from the parser and says more, so it is kept.
            if (error.empty()) error = "needs a JSON object: a running application with its \"tree\"";
            return false;
        }
        auto application = applicationFromJson(*json, error);
        if (!application) return false;
        // Without a "tree" the application is launched with a default-constructed description.
        SimulatedElementDescription tree;
        if (json->contains("tree")) {
            auto given = simulatedElementFromJson((*json)["tree"], error);
            if (!given) return false;
            tree = std::move(*given);
        }
        return simulation.launch(std::move(*application), std::move(tree), error);
    }
    // These two act on a whole application, so anything after the identifier is ignored.
    const bool withPath = command != "ui-quit" && command != "ui-tree";
    const auto at = target(rest, withPath, error);
    if (!at) return false;
    if (command == "ui-quit") return simulation.quit(at->processIdentifier, error);
    if (command == "ui-tree") {
        const auto tree = simulation.tree(at->processIdentifier);
        if (!tree) {
            error = "no simulated application with process " + std::to_string(at->processIdentifier);
            return false;
        }
        // Written as a single line; the replace handler keeps dump from throwing when a text holds
        // invalid UTF-8.
        out << jsonFromSimulatedElement(*tree).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            << std::endl;
        return true;
    }
    if (command == "ui-remove") return simulation.remove(at->processIdentifier, at->path, error);
    if (command == "ui-notify") {
        if (at->rest.empty()) {
            error = "needs a notification name after the path";
            return false;
        }
        return simulation.notify(at->processIdentifier, at->path, std::string(at->rest), error);
    }
    const auto json = parsed(at->rest, error);
    if (!json) return false;
    if (command == "ui-change") {
        const auto attributes = attributesFromJson(*json, error);
        // The short circuit keeps the simulation untouched when the attributes do not convert.
        return attributes && simulation.change(at->processIdentifier, at->path, *attributes, error);
    }
    // Only ui-add is left here. A name added to isUIElementLine without its own branch above would
    // therefore be served as an addition.
    auto element = simulatedElementFromJson(*json, error);
    return element && simulation.add(at->processIdentifier, at->path, std::move(*element), error);
}

bool isUIElementLine(std::string_view command) {
    for (std::string_view line : {"ui-app", "ui-quit", "ui-change", "ui-add", "ui-remove", "ui-notify", "ui-tree"})
        if (command == line) return true;
    return false;
}

Json describedOrNull(UIElementUtilities& utilities, const platform::AXElementRef& element) {
    // An unset reference shows as null and is not dereferenced.
    return element ? Json(utilities.descriptionOfElement(*element)) : Json(nullptr);
}

}  // namespace

std::optional<SimulatedElementDescription> simulatedElementFromJson(const Json& json, std::string& error) {
    if (!json.is_object()) {
        error = "an element is a JSON object: {\"role\", \"attributes\", \"settable\", \"actions\", \"children\"}";
        return std::nullopt;
    }
    SimulatedElementDescription element;
    if (json.contains("role")) {
        if (!json["role"].is_string()) {
            error = "\"role\" is a text";
            return std::nullopt;
        }
        element.role = json["role"].get<std::string>();
    }
    if (json.contains("attributes")) {
        auto attributes = attributesFromJson(json["attributes"], error);
        if (!attributes) return std::nullopt;
        element.attributes = std::move(*attributes);
    }
    auto settable = namesFromJson(json, "settable", error);
    auto actions = namesFromJson(json, "actions", error);
    if (!settable || !actions) return std::nullopt;
    element.settable = std::move(*settable);
    element.actions = std::move(*actions);
    if (json.contains("children")) {
        if (!json["children"].is_array()) {
            error = "\"children\" is a list of elements";
            return std::nullopt;
        }
        for (const Json& child : json["children"]) {
            auto built = simulatedElementFromJson(child, error);
            if (!built) return std::nullopt;
            // Only children get this default. The topmost element keeps an empty role, so its
            // receiver can tell that none was given.
            if (built->role.empty()) built->role = "AXUnknown";
            element.children.push_back(std::move(*built));
        }
    }
    return element;
}

Json jsonFromSimulatedElement(const SimulatedElementDescription& element) {
    Json attributes = Json::object();
    // Assignment by name lets a later duplicate replace an earlier value.
    for (const auto& [name, value] : element.attributes) attributes[name] = jsonFromAXValue(value);
    Json children = Json::array();
    for (const auto& child : element.children) children.push_back(jsonFromSimulatedElement(child));
    return {{"role", element.role},
            {"attributes", attributes},
            {"settable", element.settable},
            {"actions", element.actions},
            {"children", children}};
}

void addUIElementState(Json& state, Host& host) {
    TarnwickAppDelegate& delegate = host.delegate();
    platform::Accessibility& accessibility = host.platform().accessibility();
    accessibility.beginCommand();
    UIElementUtilities utilities(accessibility);
    Json saved = Json::array();
    for (const auto& [name, element] : delegate.targetUIElementDic) saved.push_back(name);
    Json performed = Json::array();
    for (const platform::PerformedAXAction& action : accessibility.performedActions()) {
        Json entry = {{"processIdentifier", action.processIdentifier}};
        // The path key is left out, not null, when the action carries none.
        if (action.path) entry["path"] = *action.path;
        entry["action"] = action.action;
        performed.push_back(std::move(entry));
    }
    state["uiElements"] = {{"current", describedOrNull(utilities, delegate.targetUIElementRef)},
                           {"notification", describedOrNull(utilities, delegate.hadleAXNotificationElementRef)},
                           {"saved", saved},
                           {"performedActions", performed}};
}

bool serveUIElementLine(Host& host, std::string_view command, std::string_view rest, std::ostream& out,
                        std::ostream& err) {
    if (!isUIElementLine(command)) return false;
    SimulatedAccessibility* simulation = platform::headless::headlessAccessibility(host.platform());
    if (!simulation) {
        err << command << ": the " << host.platform().backendName()
            << " desktop shows real programs only; state, send, wait, applications, application and quit work here"
            << std::endl;
        return true;
    }
    std::string error;
    // A failed line is still a served one: the reason goes to err and the result stays true.
    if (!serveLine(*simulation, command, rest, out, error)) err << command << ": " << error << std::endl;
    return true;
}

}  // namespace kestrune
