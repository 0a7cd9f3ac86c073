/*
 * Reports notifications, the Growl registration and workspace requests as JSON, and serves the
 * lines that simulate a user's click or switch a notification service on and off. For the state,
 * both kinds of notification are brought to one record shape and merged by posting number. For the
 * lines, the command name is checked first, then the headless simulation is fetched, and the click
 * or switch goes to its center or its growl part.
 */
#include "app/control/NotificationJson.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "Library/value/Conversion.h"
#include "app/control/JsonValues.h"
#include "platform/api/Platform.h"
#include "platform/headless/SimulatedNotifications.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The record as sent, in the channel's own JSON form of values.
Json userInfoJson(const Value& userInfo) {
    // A value that cannot become a descriptor is shown as null and does not stop the rest of the
    // state.
    const auto descriptor = descriptorFromValue(userInfo);
    if (!descriptor) return nullptr;
    return Json::parse(jsonFromDescriptor(*descriptor), nullptr, false);
}

// This record and the Growl one below have the same keys in the same order, with null where a
// channel lacks the field. A key added to one belongs in the other too.
Json notificationJson(const platform::ScheduledNotification& scheduled) {
    const platform::UserNotification& n = scheduled.notification;
    return {{"id", scheduled.id ? Json(*scheduled.id) : Json(nullptr)},
            {"channel", "UserNotification"},
            {"title", optionalText(n.title)},
            {"subtitle", optionalText(n.subtitle)},
            {"informativeText", optionalText(n.informativeText)},
            {"description", nullptr},
            {"notificationName", nullptr},
            {"identifier", nullptr},
            {"actionButtonTitle", optionalText(n.actionButtonTitle)},
            {"otherButtonTitle", optionalText(n.otherButtonTitle)},
            {"soundName", optionalText(n.soundName)},
            {"sticky", nullptr},
            {"icon", nullptr},
            {"delivered", scheduled.delivered},
            {"userInfo", userInfoJson(n.userInfo)}};
}

// The click context takes the place of userInfo, and "delivered" is a constant true, since this
// list holds notifications already shown.
Json notificationJson(const platform::ShownGrowlNotification& shown) {
    const platform::GrowlNotification& n = shown.notification;
    Json icon = nullptr;
    // Only the icon's size is given, not its source.
    if (n.icon) icon = {{"width", n.icon->size().width}, {"height", n.icon->size().height}};
    return {{"id", shown.id},
            {"channel", "Growl"},
            {"title", n.title},
            {"subtitle", nullptr},
            {"informativeText", nullptr},
            {"description", n.description},
            {"notificationName", n.notificationName},
            {"identifier", optionalText(n.identifier)},
            {"actionButtonTitle", nullptr},
            {"otherButtonTitle", nullptr},
            {"soundName", nullptr},
            {"sticky", n.sticky},
            {"icon", std::move(icon)},
            {"delivered", true},
            {"userInfo", userInfoJson(n.clickContext)}};
}

// Both channels' notifications in the order they were posted.
Json notificationsJson(platform::Platform& platform) {
    // The posting number is kept beside each record just for sorting and is not written out.
    // Center notifications numbered 1 and 4 and a Growl one numbered 2 come out as 1, 2, 4.
    std::vector<std::pair<std::uint64_t, Json>> posted;
    for (const auto& scheduled : platform.userNotificationCenter().notifications())
        posted.emplace_back(scheduled.postingNumber, notificationJson(scheduled));
    for (const auto& shown : platform.growl().notifications())
        posted.emplace_back(shown.postingNumber, notificationJson(shown));
    // The stable sort keeps the center's record ahead of Growl's if two numbers are equal.
    std::stable_sort(posted.begin(), posted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json list = Json::array();
    for (auto& [number, json] : posted) list.push_back(std::move(json));
    return list;
}

// Null means that no application has registered, which differs from a registration with empty
// lists.
Json growlJson(const platform::Growl& growl) {
    const auto registration = growl.registration();
    if (!registration) return nullptr;
    return {{"applicationName", registration->applicationName},
            {"allNotifications", registration->allNotifications},
            {"defaultNotifications", registration->defaultNotifications}};
}

Json workspaceRequestsJson(const platform::WorkspaceRequests& requests) {
    Json list = Json::array();
    for (const auto& request : requests.requestsMade())
        list.push_back({{"request", request.request}, {"target", request.target}});
    return list;
}

// The match is exact, so "On" or "on" followed by a blank gives nothing and the caller reports an
// error.
std::optional<bool> onOrOff(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

// The whole text must be an unsigned 32-bit number: "7x", "-1", empty text and 4294967296 are all
// refused.
std::optional<std::uint32_t> notificationId(std::string_view text) {
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

// "contents" by default; a Growl notification acts only on its contents.
bool clickNotification(platform::headless::NotificationSimulation& simulation, std::string_view arguments,
                       std::ostream& err) {
    const auto space = arguments.find(' ');
    const auto id = notificationId(arguments.substr(0, space));
    // "3" alone means the contents, but "3" followed only by blanks leaves an empty part and is
    // refused below. When no character is left to keep, npos + 1 wraps to 0, which gives that
    // empty part.
    std::string_view part = space == std::string_view::npos ? "contents" : arguments.substr(space + 1);
    part = part.substr(0, part.find_last_not_of(" \t") + 1);
    platform::ActivationType type = platform::ActivationType::contentsClicked;
    if (part == "action")
        type = platform::ActivationType::actionButtonClicked;
    else if (part == "other" || part == "dismiss")
        type = platform::ActivationType::dismissed;
    else if (part != "contents")
        part = {};
    // An unknown word was replaced by an empty part above, so this one test covers a bad id and a
    // bad part alike.
    if (!id || part.empty()) {
        err << "notification-click: needs an id and contents, action, other or dismiss, e.g. notification-click 1"
            << std::endl;
        return true;
    }
    // The center is asked first, and Growl sees the id only if the center does not hold it. Growl
    // is told whether the contents were clicked, so "3 action" passes it false.
    if (simulation.center.holds(*id)) {
        simulation.center.activate(*id, type);
    } else if (!simulation.growl.click(*id, type == platform::ActivationType::contentsClicked)) {
        err << "notification-click: no notification is shown with the id " << *id << std::endl;
    }
    return true;
}

}  // namespace

void addNotificationState(nlohmann::ordered_json& state, platform::Platform& platform) {
    state["notifications"] = notificationsJson(platform);
    state["growl"] = growlJson(platform.growl());
    state["workspaceRequests"] = workspaceRequestsJson(platform.workspaceRequests());
}

// True means that the command was handled here, even if it ended in an error line; false leaves it
// to the caller.
bool serveNotificationControlLine(platform::Platform& platform, std::string_view command, std::string_view rest,
                                  std::ostream& err) {
    if (command != "notification-click" && command != "notification-centre" && command != "growl") return false;
    auto* simulation = platform::headless::headlessNotifications(platform);
    if (!simulation) {
        err << command << ": only the headless desktop takes simulated notifications" << std::endl;
        return true;
    }
    // Clicks leave before the on or off test, because their arguments are an id and a part.
    if (command == "notification-click") return clickNotification(*simulation, rest, err);
    const auto on = onOrOff(rest);
    if (!on) {
        err << command << ": needs on or off" << std::endl;
    } else if (command == "growl") {
        simulation->growl.setRunning(*on);
    } else {
        simulation->center.setAvailable(*on);
    }
    return true;
}

}  // namespace kestrune
