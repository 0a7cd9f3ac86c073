// Accessibility notifications of other applications: per application key, one observer for the
// script's notifications and one for the bookkeeping (windows created, elements destroyed), the
// registrations made on the elements the settings name, and the handler calls "do" + name.
//
// A new list releases the registrations whose application key and name it no longer names, and
// the observers of keys it no longer covers, so a script can stop a notification; the
// registrations it still names stay, and the registration list keeps them from being made twice.
#include <set>

#include "Library/Log.h"
#include "Library/value/CollectionUtilities.h"
#include "app/automation/ElementPath.h"
#include "app/automation/RunningApplicationsWithNameOrBundleIdentifier.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

using platform::AXElementRef;

// The key whose settings apply to every application. It is also the literal text a script puts in
// appname, and setupAllRunningApp_axObserverCallback must skip it in its second pass because it
// names no application of its own.
const std::string kAllAppBundleIdentifier = "*";

// Only an enable value that holds a number and reads as false switches a record off. With enable 0
// the result is true; with enable 1, no enable at all, or a value without a number, the record
// stays on. The lookup is for the lower-case key, so callers pass records that went through
// lowercaseKeyDictionary.
bool isSwitchedOff(const Dictionary& record) {
    const Value* enable = record.find("enable");
    const Number* number = enable ? enable->number() : nullptr;
    return number && !number->asBool();
}

// The notification settings under the key, their keys lower-cased.
std::vector<Dictionary> notificationSettings(const Dictionary& table, const std::string& key) {
    std::vector<Dictionary> settings;
    // A missing key or a value that is not a list yields no settings, so callers can loop over the
    // result without testing for the key first. List items that are not dictionaries are dropped.
    const Value* list = table.find(key);
    if (!list || !list->list()) return settings;
    for (const Value& item : *list->list())
        if (const Dictionary* setting = item.dictionary()) settings.push_back(lowercaseKeyDictionary(*setting));
    return settings;
}

// The pointer refers to text inside the setting, so it must not outlive it. Null means the setting
// has no usable name, and callers skip such a setting.
const std::string* notificationName(const Dictionary& setting) {
    const Value* name = setting.find("name");
    return name ? name->text() : nullptr;
}

// An empty list counts as no target list. startsWithCreatedWindow relies on this, since it reads
// the first item of the path without checking that there is one.
const List* targetList(const Dictionary& setting) {
    const Value* path = setting.find("targetlist");
    const List* list = path ? path->list() : nullptr;
    return list && !list->empty() ? list : nullptr;
}

bool startsWithCreatedWindow(const List& path) {
    const std::string* first = path.front().text();
    return first && *first == "CreatedWindow";
}

// The names a table has the key's observers watch: its own enabled settings and every one of "*".
std::set<std::string> watchedNames(const Dictionary& table, const std::string& key) {
    std::set<std::string> names;
    // These two loops must pick the same settings that setup_axObserverCallback registers. A name
    // found here but not registered there would keep stale registrations; the reverse would drop
    // registrations just to make them again.
    for (const Dictionary& setting : notificationSettings(table, key))
        if (const std::string* name = notificationName(setting); name && !isSwitchedOff(setting)) names.insert(*name);
    for (const Dictionary& setting : notificationSettings(table, kAllAppBundleIdentifier))
        if (const std::string* name = notificationName(setting)) names.insert(*name);
    return names;
}

// Compares what is registered now with the new table, key by key. A key the table does not cover
// loses everything; a covered key loses only the registrations whose name is gone. For example, if
// a key had AXMoved and AXResized and the new list names only AXMoved, the AXResized registrations
// go and the observer stays.
void releaseWhatTheTableNoLongerNames(TarnwickAppDelegate& host, const Dictionary& table) {
    const bool coversAll = table.contains(Value(kAllAppBundleIdentifier));
    // The keys are copied first because removeAXObserverCallback erases from both maps, which
    // would invalidate an iterator walking over them.
    std::set<std::string> keys;
    for (const auto& [key, observer] : host.observerDic) keys.insert(key);
    for (const auto& [key, registrations] : host.checkSearchFieldDic) keys.insert(key);
    for (const std::string& key : keys) {
        if (!coversAll && !table.contains(Value(key))) {
            host.removeAXObserverCallback(key);
            continue;
        }
        const auto names = watchedNames(table, key);
        const auto observer = host.observerDic.find(key);
        // The observer is told to stop before the registration is erased, because the registration
        // supplies the element and name for that call.
        std::erase_if(host.checkSearchFieldDic[key], [&](const TarnwickAppDelegate::AXRegistration& registration) {
            if (names.contains(registration.name)) return false;
            if (observer != host.observerDic.end() && observer->second)
                observer->second->removeNotification(registration.element, registration.name);
            return true;
        });
    }
}

// The result is empty when no running application has this process identifier, for instance
// because it quit after sending the notification.
std::optional<platform::RunningApplication> applicationWithProcess(const platform::Workspace& workspace,
                                                                   std::int32_t processIdentifier) {
    for (const auto& application : workspace.runningApplications())
        if (application.processIdentifier == processIdentifier) return application;
    return std::nullopt;
}

}  // namespace

void TarnwickAppDelegate::setAXNotificationList(const List& settings) {
    // Launches are ignored while the list is being replaced. The flag is set again only at the
    // end, so a list that leaves the table empty also leaves launches ignored.
    axNotificationDelivery.observingLaunches = false;
    Dictionary table;
    for (const Value& entry : settings) {
        const Dictionary* given = entry.dictionary();
        if (!given) continue;
        const Dictionary record = lowercaseKeyDictionary(*given);
        // A switched-off entry never reaches the table, so its key is treated like one the list no
        // longer names and its observers are released below.
        if (isSwitchedOff(record)) continue;
        const Value* appName = record.find("appname");
        const Value* notificationList = record.find("notificationlist");
        if (!appName || !appName->text() || !notificationList || !notificationList->list()) {
            log::write("axnotificationlist: an entry without an appname text or a notificationlist is skipped");
            continue;
        }
        table.set(*appName, *notificationList);
    }
    // This has to come before setup, which keeps any observer or registration it finds, and before
    // the move, which empties the local table.
    releaseWhatTheTableNoLongerNames(*this, table);
    axNotificationSettingDic = std::move(table);
    setupAllRunningApp_axObserverCallback();
    if (axNotificationSettingDic.empty()) return;
    // The launch callback is registered once and reused by later lists; observingLaunches turns it
    // on and off. The callback holds only a weak pointer, so it does nothing once the delegate's
    // shared handle is gone.
    if (!axNotificationDelivery.host) {
        axNotificationDelivery.host = std::make_shared<TarnwickAppDelegate*>(this);
        platform_.accessibility().observeApplicationReady(
            [host = std::weak_ptr(axNotificationDelivery.host)](const platform::RunningApplication& application) {
                if (const auto alive = host.lock()) (*alive)->didLaunchApplicationForAXNotification(application);
            });
    }
    axNotificationDelivery.observingLaunches = true;
}

// An application may be reached twice, once through "*" and once through its own key. The second
// visit finds the observers present, and addNotificationToElement drops repeated registrations.
void TarnwickAppDelegate::setupAllRunningApp_axObserverCallback() {
    if (axNotificationSettingDic.contains(Value(kAllAppBundleIdentifier)))
        for (const auto& application : platform_.workspace().runningApplications())
            if (const auto key = bundleFileNameWithoutExtension(application)) setup_axObserverCallback(*key);
    for (const DictionaryEntry& entry : axNotificationSettingDic.entries())
        if (const std::string* key = entry.key.text(); key && *key != kAllAppBundleIdentifier)
            setup_axObserverCallback(*key);
}

void TarnwickAppDelegate::setup_axObserverCallback(const std::string& applicationKey) {
    if (applicationKey.empty()) return;
    platform::Accessibility& accessibility = platform_.accessibility();
    const std::int32_t self = platform_.workspace().currentApplication().processIdentifier;
    for (const auto& application : runningApplicationsWithNameOrBundleIdentifier(platform_.workspace(), applicationKey)) {
        // The host's own interface is never observed: its calls would wait on its own main loop.
        if (application.processIdentifier == self) continue;
        // Keeps the first creation error. The second observer is tried even when the first fails,
        // but its own error is recorded only if the first succeeded.
        int failed = platform::axerror::success;
        if (!observerDic.contains(applicationKey)) {
            auto created = accessibility.createObserver(
                application.processIdentifier,
                [this](const AXElementRef& element, const std::string& name) { axObserverCallback(element, name); });
            if (created.observer) observerDic[applicationKey] = std::move(created.observer);
            else failed = created.error;
        }
        if (!observerForSystemDic.contains(applicationKey)) {
            // The key is captured by value because the callback runs long after this call has
            // returned, and it selects the registrations and settings to use.
            auto created = accessibility.createObserver(
                application.processIdentifier, [this, applicationKey](const AXElementRef& element, const std::string& name) {
                    axObserverCallbackForSystem(element, name, applicationKey);
                });
            if (created.observer) observerForSystemDic[applicationKey] = std::move(created.observer);
            else if (failed == platform::axerror::success) failed = created.error;
        }
        if (failed != platform::axerror::success) {
            log::write("AXObserverCreate Error " + std::to_string(failed));
            return;
        }
        if (!appElementDic.contains(applicationKey)) {
            AXElementRef element = accessibility.applicationElement(application.processIdentifier);
            // Without an application element there is nothing to register on, so this process is
            // skipped and the next match is tried.
            if (!element) {
                log::write("accessibility notifications: " + applicationKey + " (process " +
                           std::to_string(application.processIdentifier) + ") shows no user interface to observe");
                continue;
            }
            appElementDic[applicationKey] = std::move(element);
        }
        const AXElementRef applicationElement = appElementDic[applicationKey];
        // Registered whether or not the script asks for it, because axObserverCallbackForSystem
        // needs it to resolve target lists that start with "CreatedWindow".
        observerForSystemDic[applicationKey]->addNotification(applicationElement, "AXWindowCreated");
        UIElementUtilities utilities(accessibility);
        // target and targetlist are independent. A setting with target "*" and a target list that
        // matches two elements asks for three registrations. No new window is at hand here, so a
        // null element is passed to the path lookup.
        auto registerSetting = [&](const Dictionary& setting) {
            const std::string* name = notificationName(setting);
            if (!name) return;
            const Value* target = setting.find("target");
            if (const std::string* on = target ? target->text() : nullptr; on && (*on == "*" || *on == "AXApplication"))
                addNotificationToElement(*name, applicationElement, applicationKey);
            if (const List* path = targetList(setting))
                for (const AXElementRef& element : getElementFromApp(utilities, {application}, *path, nullptr,
                                                                     {targetUIElementRef, hadleAXNotificationElementRef}))
                    addNotificationToElement(*name, element, applicationKey);
        };
        for (const Dictionary& setting : notificationSettings(axNotificationSettingDic, applicationKey))
            if (!isSwitchedOff(setting)) registerSetting(setting);
        for (const Dictionary& setting : notificationSettings(axNotificationSettingDic, kAllAppBundleIdentifier))
            registerSetting(setting);
    }
}

// Clears all four maps together. If the application element stayed behind, setup would reuse it
// for a relaunched application, although it belongs to the old process.
void TarnwickAppDelegate::removeAXObserverCallback(const std::string& applicationKey) {
    checkSearchFieldDic.erase(applicationKey);
    observerDic.erase(applicationKey);
    observerForSystemDic.erase(applicationKey);
    appElementDic.erase(applicationKey);
}

void TarnwickAppDelegate::didLaunchApplicationForAXNotification(const platform::RunningApplication& application) {
    if (!axNotificationDelivery.observingLaunches) return;
    const auto key = bundleFileNameWithoutExtension(application);
    if (!key) return;
    for (const std::string& configured : {kAllAppBundleIdentifier, *key}) {
        if (!axNotificationSettingDic.contains(Value(configured))) continue;
        // Removal must come first: setup creates observers only for keys that have none, so it
        // would otherwise keep those bound to an earlier process.
        removeAXObserverCallback(*key);
        setup_axObserverCallback(*key);
    }
}

// A registration is identified by name and element together, so the same name on two elements, or
// two names on one element, are kept as separate entries.
void TarnwickAppDelegate::addNotificationToElement(const std::string& name, const AXElementRef& element,
                                                   const std::string& applicationKey) {
    if (!element) return;
    auto& registrations = checkSearchFieldDic[applicationKey];
    for (const AXRegistration& registration : registrations)
        if (registration.name == name && registration.element->sameAs(*element)) return;
    // Errors (an element gone, a name never reported) are the platform's to log.
    if (const auto observer = observerDic.find(applicationKey); observer != observerDic.end())
        observer->second->addNotification(element, name);
    // The bookkeeping observer watches for the element's end, so that axObserverCallbackForSystem
    // can drop its registrations.
    if (const auto observer = observerForSystemDic.find(applicationKey); observer != observerForSystemDic.end())
        observer->second->addNotification(element, "AXUIElementDestroyed");
    registrations.push_back({name, element});
}

// Notifications are queued rather than handled directly, so one that arrives during a handler call
// waits its turn. The null test matters because the queue later reads the element's process
// identifier.
void TarnwickAppDelegate::axObserverCallback(const AXElementRef& element, const std::string& name) {
    if (name.empty() || !element) return;
    axNotificationDelivery.pending.push_back({element, name});
    runPendingAXNotifications();
}

// Runs queued notifications in order of arrival, but only while no handler call is in progress.
// Whatever remains needs another call once the depth is back to zero.
void TarnwickAppDelegate::runPendingAXNotifications() {
    auto& pending = axNotificationDelivery.pending;
    while (!pending.empty() && script.handlerCallDepth == 0) {
        // The entry is taken off the queue before the handler runs, so a nested call cannot
        // deliver it again.
        const PendingAXNotification notification = std::move(pending.front());
        pending.pop_front();
        // Set before the handler call, so the handler and the path lookups see the element this
        // notification is about.
        setHadleAXNotificationElementRef(notification.element);
        const auto application =
            applicationWithProcess(platform_.workspace(), notification.element->processIdentifier());
        Dictionary record = runAppDicWithNSRunningApplication(application ? &*application : nullptr);
        doAXNotificationWithArray({Value(notification.name), Value(std::move(record))});
    }
}

// Expects the name first and the record second, and ignores shorter lists. The name
// "AXWindowMoved" calls the handler "doAXWindowMoved" with the record as its one argument.
void TarnwickAppDelegate::doAXNotificationWithArray(const List& nameAndRecord) {
    if (nameAndRecord.size() < 2 || !nameAndRecord[0].text()) return;
    doAppleScriptWithFunction("do" + *nameAndRecord[0].text(), {nameAndRecord[1]});
}

void TarnwickAppDelegate::axObserverCallbackForSystem(const AXElementRef& element, const std::string& name,
                                                      const std::string& applicationKey) {
    if (!element) return;
    if (name == "AXUIElementDestroyed") {
        const auto found = checkSearchFieldDic.find(applicationKey);
        if (found == checkSearchFieldDic.end()) return;
        const auto observer = observerDic.find(applicationKey);
        // A destroyed element loses its registrations under every name, so one registered for both
        // AXMoved and AXResized gives up two entries.
        std::erase_if(found->second, [&](const AXRegistration& registration) {
            if (!registration.element->sameAs(*element)) return false;
            if (observer != observerDic.end()) observer->second->removeNotification(registration.element, registration.name);
            return true;
        });
        return;
    }
    if (name != "AXWindowCreated") return;
    const auto application = applicationWithProcess(platform_.workspace(), element->processIdentifier());
    if (!application) return;
    UIElementUtilities utilities(platform_.accessibility());
    for (const Dictionary& setting : notificationSettings(axNotificationSettingDic, applicationKey)) {
        const std::string* notification = notificationName(setting);
        const List* path = targetList(setting);
        // The null test on the path must precede startsWithCreatedWindow, which dereferences it.
        // Other paths do not begin at the new window and are left to setup.
        if (!notification || !path || !startsWithCreatedWindow(*path)) continue;
        // The new window is passed as the element that "CreatedWindow" refers to, where setup
        // passes null.
        for (const AXElementRef& found : getElementFromApp(utilities, {*application}, *path, element,
                                                           {targetUIElementRef, hadleAXNotificationElementRef}))
            addNotificationToElement(*notification, found, applicationKey);
    }
}

}  // namespace kestrune
