/*
 * Serves the control lines that inject system events into the simulated desktop, and reports what
 * the host is listening to. handleSystemNotificationLine picks out its three commands, fetches the
 * simulated centres and store from the platform, and hands the rest of the line to the matching
 * helper. The JSON payload passes through a descriptor into a host value, and from there into a
 * notification to post or a store value to set. A workspace line may also change the simulated
 * running applications, which happens before the notification goes out. Refusals are written to
 * the error stream and still count as served.
 */
#include "app/control/SystemNotificationLines.h"

#include <ostream>

#include "Library/value/Conversion.h"
#include "app/Host.h"
#include "app/control/JsonValues.h"
#include "platform/headless/Desktop.h"
#include "platform/headless/SystemEvents.h"

namespace kestrune {

namespace {

constexpr std::string_view kApplicationKey = "NSWorkspaceApplicationKey";

// Works in two stages, JSON to descriptor and descriptor to host value. The first is handed the
// error text to fill; the second gives only an empty result, so a fixed text is set for it.
std::optional<Value> valueFromJson(std::string_view json, std::string& error) {
    const std::optional<Descriptor> descriptor = descriptorFromJson(json, error);
    if (!descriptor) return std::nullopt;
    std::optional<Value> value = valueFromDescriptor(*descriptor);
    if (!value) error = "no host value";
    return value;
}

// An absent key and a value that is not text both give an empty result: {"localizedName": 5} reads
// as no name.
std::optional<std::string> textField(const Dictionary& record, std::string_view key) {
    const Value* value = record.find(key);
    return value && value->text() ? std::optional<std::string>(*value->text()) : std::nullopt;
}

// The running application a workspace notification's record describes, in the keys of the
// application's information record.
platform::RunningApplication applicationFromRecord(const Dictionary& record) {
    platform::RunningApplication application;
    application.localizedName = textField(record, "localizedName");
    application.bundleIdentifier = textField(record, "bundleIdentifier");
    // Without a number the identifier keeps its default, which applyToDesktop then uses to pick
    // the application to remove or activate.
    if (const Value* pid = record.find("processIdentifier"); pid && pid->number())
        application.processIdentifier = pid->number()->asInt32();
    if (auto path = textField(record, "path")) {
        application.bundlePath = *path;
        application.bundleURL = platform::fileURLForPath(*path);
    }
    return application;
}

// What the notification does to the simulated desktop's running applications.
void applyToDesktop(platform::headless::Desktop& desktop, const std::string& name,
                    platform::RunningApplication& application) {
    // Names other than these three leave the desktop as it is, and the notification is still
    // posted.
    if (name == "NSWorkspaceDidLaunchApplicationNotification") {
        desktop.addRunningApplication(application);
    } else if (name == "NSWorkspaceDidTerminateApplicationNotification") {
        desktop.removeRunningApplication(application.processIdentifier);
    } else if (name == "NSWorkspaceDidActivateApplicationNotification") {
        desktop.activateApplication(application.processIdentifier);
        // Set on the caller's object too, because postWorkspace puts that one into the
        // notification.
        application.active = true;
    }
}

std::optional<platform::PostedNotification> notificationFromJson(std::string_view command, std::string_view json,
                                                                 std::ostream& err) {
    std::string error;
    const std::optional<Value> value = valueFromJson(json, error);
    // Points into value, which must stay alive while the record is read.
    const Dictionary* record = value ? value->dictionary() : nullptr;
    const std::optional<std::string> name = record ? textField(*record, "name") : std::nullopt;
    if (!name) {
        // The conversion's own error is appended only if there is one; {"object": "/"} converts
        // but has no name, so it gets just the example.
        err << command << ": needs a JSON record with a \"name\" text"
            << (command == "workspace" ? ", e.g. {\"name\": \"NSWorkspaceDidWakeNotification\"}"
                                       : ", e.g. {\"name\": \"com.example.Sync.Done\", \"object\": \"/\"}")
            << (error.empty() ? "" : ": " + error) << std::endl;
        return std::nullopt;
    }
    platform::PostedNotification notification;
    notification.name = *name;
    if (const Value* object = record->find("object")) notification.object = *object;
    if (const Value* userInfo = record->find("userInfo")) {
        if (!userInfo->dictionary()) {
            err << command << ": \"userInfo\" must be a record" << std::endl;
            return std::nullopt;
        }
        notification.userInfo = *userInfo->dictionary();
    }
    return notification;
}

void postWorkspace(Host& host, platform::headless::SimulatedNotificationCenters& centers, std::string_view json,
                   std::ostream& err) {
    auto notification = notificationFromJson("workspace", json, err);
    if (!notification) return;
    // An "object" given in a workspace line is dropped here.
    notification->object = Value::missingValue();
    if (const Value* record = notification->userInfo.find(kApplicationKey)) {
        if (!record->dictionary()) {
            err << "workspace: \"" << kApplicationKey << "\" must be a record" << std::endl;
            return;
        }
        // The record lives inside userInfo, so it has to be read before the erase below removes
        // it.
        platform::RunningApplication application = applicationFromRecord(*record->dictionary());
        notification->userInfo.erase(Value(kApplicationKey));
        // The desktop changes before the post, so an observer that asks for the running
        // applications finds a launched one present and a terminated one gone.
        if (auto* desktop = platform::headless::headlessDesktop(host.platform()))
            applyToDesktop(*desktop, notification->name, application);
        notification->application = std::move(application);
    }
    centers.postWorkspaceNotification(*notification);
}

void setStoreKey(platform::headless::SimulatedConfigurationStore& store, std::string_view rest, std::ostream& err) {
    // The first blank ends the key, so a key cannot contain one: State:/A {"b": 1} gives the key
    // State:/A and the JSON {"b": 1}. Without a blank the whole text is the key and the missing
    // JSON is refused.
    const auto space = rest.find_first_of(" \t");
    const std::string key(rest.substr(0, space));
    const std::string_view json = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    std::string error;
    const std::optional<Value> value = json.empty() ? std::nullopt : valueFromJson(json, error);
    if (key.empty() || !value) {
        err << "store-set: needs a key and a JSON value, e.g. store-set State:/Network/Global/IPv4 "
               "{\"PrimaryInterface\": \"eth0\"}"
            << (error.empty() ? "" : ": " + error) << std::endl;
        return;
    }
    // A JSON null becomes the missing value, and an empty optional tells the store to remove the
    // key.
    store.setValue(key, value->isMissingValue() ? std::nullopt : value);
}

nlohmann::ordered_json textList(const std::vector<std::string>& texts) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string& text : texts) list.push_back(text);
    return list;
}

}  // namespace

bool handleSystemNotificationLine(Host& host, std::string_view command, std::string_view rest, std::ostream& err) {
    if (command != "distributed" && command != "workspace" && command != "store-set") return false;
    auto* centers = platform::headless::headlessNotificationCenters(host.platform());
    auto* store = platform::headless::headlessConfigurationStore(host.platform());
    // Both parts are required even though a line posts to or sets only one of them, so the three
    // commands are refused alike.
    if (!centers || !store) {
        err << command << ": only the headless desktop takes injected notifications; the desktop posts its own"
            << std::endl;
        return true;
    }
    if (command == "distributed") {
        if (auto notification = notificationFromJson(command, rest, err))
            centers->postDistributedNotification(*notification);
    } else if (command == "workspace") {
        postWorkspace(host, *centers, rest, err);
    } else {
        setStoreKey(*store, rest, err);
    }
    return true;
}

void addSystemNotificationState(Host& host, nlohmann::ordered_json& state) {
    const TarnwickAppDelegate& delegate = host.delegate();
    state["observers"] = {{"workspace", textList(delegate.systemNotifications.workspaceObserverNames)},
                          {"distributed", textList(delegate.systemNotifications.distributedObserverNames)}};
    // Null means no key list was set, which differs from an empty list; folders show an empty list
    // when no stream exists.
    state["storeKeys"] =
        delegate.scNotificationKeyArray ? textList(*delegate.scNotificationKeyArray) : nlohmann::ordered_json(nullptr);
    state["watchedFolders"] =
        delegate.fsevent_stream ? textList(delegate.fsevent_stream->paths()) : nlohmann::ordered_json::array();
}

const char* systemNotificationLinesUsage() {
    return "  distributed JSON                   post a distributed notification:\n"
           "                                     {\"name\": \"com.example.Sync.Done\", \"object\": \"/\", \"userInfo\": {...}}\n"
           "  workspace JSON                     post a workspace notification: {\"name\": ..., \"userInfo\": {...}};\n"
           "                                     a record under \"NSWorkspaceApplicationKey\" (localizedName,\n"
           "                                     bundleIdentifier, processIdentifier, path) is the application,\n"
           "                                     which a launch adds, a termination removes, an activation activates\n"
           "  store-set KEY JSON                 set a configuration-store key as the system would (null removes it)\n"
           "  state also shows \"observers\" ({\"workspace\": [...], \"distributed\": [...]}, a name per\n"
           "  registration), \"storeKeys\" (null or the watched keys) and \"watchedFolders\"\n";
}

}  // namespace kestrune
