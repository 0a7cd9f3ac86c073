// Workspace, distributed, configuration-store and file-system notifications. All four call the
// runner directly: the event list does not gate them.
#include <set>

#include "Library/Log.h"
#include "Library/notifications/NotificationUserInfo.h"
#include "Library/value/Description.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/FolderEvents.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

constexpr double kFolderEventLatency = 1.0;

// The text items of a settings list; others are logged and left out.
std::vector<std::string> textItems(const List& items, const char* settingsKey) {
    // Order and duplicates are kept: the items "a", 5, "b", "a" give "a", "b", "a". The observer
    // loops below therefore register a repeated name twice.
    std::vector<std::string> texts;
    for (const Value& item : items) {
        if (const std::string* text = item.text())
            texts.push_back(*text);
        else
            log::write(std::string("Settings: an item of \"") + settingsKey + "\" is no text, skipped: " + describe(item));
    }
    return texts;
}

}  // namespace

// --- workspace and distributed notifications ---

void TarnwickAppDelegate::registerNSWorkspaceNotificationn(const List& notifications) {
    for (const std::string& name : textItems(notifications, "nsworkspacenotificationlist")) {
        platform::Handle observer = platform_.notificationCenters().addWorkspaceObserver(
            name, [this](const platform::PostedNotification& notification) { nsworkspaceNotification(notification); });
        // An empty handle means no observer was made. Skipping it keeps a handle and its name at
        // the same index in the two vectors.
        if (!observer) continue;
        systemNotifications.workspaceObservers.push_back(std::move(observer));
        systemNotifications.workspaceObserverNames.push_back(name);
    }
}

void TarnwickAppDelegate::registerDistributedNotificationn(const List& notifications) {
    for (const std::string& name : textItems(notifications, "nsdistributednotificationlist")) {
        platform::Handle observer = platform_.notificationCenters().addDistributedObserver(
            name, [this](const platform::PostedNotification& notification) { distributedNotifications(notification); });
        if (!observer) continue;
        systemNotifications.distributedObservers.push_back(std::move(observer));
        systemNotifications.distributedObserverNames.push_back(name);
    }
}

void TarnwickAppDelegate::nsworkspaceNotification(const platform::PostedNotification& notification) {
    Dictionary userInfo = notifications::textAndNumberEntries(notification.userInfo);
    if (notification.application) {
        const Dictionary application = runAppDicWithNSRunningApplication(&*notification.application);
        // The application's entries are set after the notification's own, so for a key found in
        // both the application's value is the later write.
        for (const DictionaryEntry& entry : application.entries()) userInfo.set(entry.key, entry.value);
    }
    // The handler name is built from the notification: one named "Mounted" calls doMounted with
    // the name, the object and the merged entries. The entries are moved out here, so userInfo
    // must not be read afterwards.
    doAppleScriptWithFunction("do" + notification.name, {Value(notification.name),
                                                         notifications::notificationObject(notification.object),
                                                         Value(std::move(userInfo))});
}

void TarnwickAppDelegate::distributedNotifications(const platform::PostedNotification& notification) {
    doAppleScriptWithFunction("do" + notification.name, {Value(notification.name),
                                                         notifications::notificationObject(notification.object),
                                                         Value(notifications::distributedUserInfo(notification.userInfo))});
}

// --- configuration-store keys ---

void TarnwickAppDelegate::setupSCNotification(const List& keys) {
    // The key list is taken once. After the first call the optional holds a value, even if that is
    // an empty list, so later calls change neither the keys nor the watch.
    if (scNotificationKeyArray) return;
    scNotificationKeyArray = textItems(keys, "scnotificationlist");
    if (scNotificationKeyArray->empty()) return;
    scDynStore = platform_.configurationStore().watchKeys(
        *scNotificationKeyArray, [this](const std::string& key) { scKeyMayHaveChanged(key); });
}

void TarnwickAppDelegate::scKeyMayHaveChanged(const std::string& key) {
    systemNotifications.changedStoreKeys.insert(key);
    // A burst of changes in one turn of the loop calls each handler once.
    if (!systemNotifications.storeChangeDelivery)
        systemNotifications.storeChangeDelivery = platform_.runLoop().performAfterDelay(0, [this] {
            // Clearing the timer handle and taking the set come before the handlers run. A key
            // that changes during them then lands in an empty set and schedules a new delivery;
            // with the handle still held, no timer would be started for it.
            systemNotifications.storeChangeDelivery.reset();
            std::set<std::string> changed;
            changed.swap(systemNotifications.changedStoreKeys);
            _SCCallbackFunc(changed);
        });
}

// Handlers run in the order of the configured list, not in the sorted order of the set, and
// changed keys outside the list are dropped.
void TarnwickAppDelegate::_SCCallbackFunc(const std::set<std::string>& changedKeys) {
    if (!scNotificationKeyArray) return;
    for (const std::string& key : *scNotificationKeyArray) {
        if (!changedKeys.contains(key)) continue;
        const Value value = platform_.configurationStore().copyValue(key).value_or(Value::missingValue());
        const auto last = systemNotifications.lastStoreValues.find(key);
        // A key without a stored value is reported whatever it holds. One that went from 1 to 2
        // and back to 1 before the delivery reads as 1 again and is skipped.
        if (last != systemNotifications.lastStoreValues.end() && last->second == value) continue;
        callStoreKeyHandler(key, value);
    }
}

// Reports every configured key whether it changed or not; the values stored on the way keep a
// following change delivery from repeating them.
void TarnwickAppDelegate::updateSCNotification() {
    if (!scNotificationKeyArray) return;
    for (const std::string& key : *scNotificationKeyArray)
        callStoreKeyHandler(key, platform_.configurationStore().copyValue(key).value_or(Value::missingValue()));
}

void TarnwickAppDelegate::callStoreKeyHandler(const std::string& key, const Value& value) {
    // Stored before the handler runs, so a delivery that arrives during the handler compares with
    // this value and not with the older one.
    systemNotifications.lastStoreValues.insert_or_assign(key, value);
    doAppleScriptWithFunction("do" + key, {value});
}

// --- folder watches ---

void TarnwickAppDelegate::setupFSEvent(const Value& folders) {
    const List* list = folders.list();
    // A value that is no list leaves the current watch running, while an empty list, or one
    // without any text, ends it.
    if (!list) {
        log::write("Settings: \"fseventfolderlist\" is no list of folders, ignored: " + describe(folders));
        return;
    }
    // The old stream goes first, with the changes it has not delivered.
    fsevent_stream.reset();
    std::vector<std::string> paths = textItems(*list, "fseventfolderlist");
    if (paths.empty()) return;
    fsevent_stream = std::make_unique<platform::FolderEventStream>(
        platform_.runLoop(), std::move(paths), kFolderEventLatency,
        [this](const std::vector<std::string>& changed) { fsevents_callback(changed); });
}

void TarnwickAppDelegate::fsevents_callback(const std::vector<std::string>& folders) {
    List paths;
    for (const std::string& folder : folders) paths.emplace_back(folder);
    doAppleScriptWithFunction("dofsevent", {Value(std::move(paths))});
}

}  // namespace kestrune
