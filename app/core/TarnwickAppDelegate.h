#pragma once
// The one application delegate. Every subsystem keeps its state in a field of it and runs as its
// member functions, defined in the subsystem's own folder:
//   app/core       start-up and shutdown, runner and gate, settings record, timers, information
//   app/commands   the command suite (text, regex, store, lists, records, numbers)
//   app/runner     shell commands
//   app/menu       the menu-bar item and menus
//   app/events     workspace, distributed, configuration-store and folder notifications
//   app/webview    web view windows and the bridge between their pages and the script
//   app/notify     notifications through the user notification centre and Growl, their clicks
//   app/automation sound playback, the information commands, running applications by name,
//                  key and mouse synthesis, other programs' user-interface elements

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Library/events/Command.h"
#include "Library/events/EventManager.h"
#include "Library/image/Image.h"
#include "Library/value/Value.h"
#include "app/runner/CommandRegistry.h"
#include "app/runner/CommandThreadLink.h"
#include "engine/ScriptEngine.h"
#include "platform/api/Accessibility.h"
#include "platform/api/ContextMenus.h"
#include "platform/api/FolderEvents.h"
#include "platform/api/Growl.h"
#include "platform/api/Handle.h"
#include "platform/api/Instance.h"
#include "platform/api/Menu.h"
#include "platform/api/Screens.h"
#include "platform/api/Sounds.h"
#include "platform/api/StatusBar.h"
#include "platform/api/WebViews.h"
#include "platform/api/UserNotificationCenter.h"
#include "platform/api/WorkspaceRequests.h"

namespace kestrune {

namespace platform {
class Platform;
class Pasteboard;
struct PostedNotification;
struct RunningApplication;
}

class TarnwickAppDelegate;
// The process-wide reference through which platform callbacks and free functions reach the host.
extern TarnwickAppDelegate* gTarnwickAppDelegate;

class TarnwickAppDelegate {
public:
    // The event manager is shared with the engine, through which the script sends commands.
    TarnwickAppDelegate(platform::Platform& platform, ScriptEngine& engine, EventManager& eventManager,
                        std::filesystem::path bundlePath);
    ~TarnwickAppDelegate();
    TarnwickAppDelegate(const TarnwickAppDelegate&) = delete;
    TarnwickAppDelegate& operator=(const TarnwickAppDelegate&) = delete;

    platform::Platform& platform() { return platform_; }
    ScriptEngine& engine() { return engine_; }
    EventManager& eventManager() { return eventManager_; }
    const std::filesystem::path& bundlePath() const { return bundlePath_; }

    // --- start-up, lifecycle and shutdown (app/core/Lifecycle.cpp) ---
    void awakeFromNib();
    void applicationDidFinishLaunching();
    void doSetting();
    void doRun();
    bool applicationShouldHandleReopen();
    void quit();
    void applicationWillTerminate();
    void runInitScript();
    void saveToDefaults();
    void didChangeScreenParameters();
    void restoreScriptVarDic();
    const std::optional<Value>& handlerResult() const { return handlerResult_; }
    // Set by quit(); the shutdown sequence runs once the run loop has returned.
    bool isTerminationRequested() const { return terminationRequested_; }
    // Writes text as the pasteboard's only content, plain text.
    void putStringOnPasteboard(const std::string& text);
    void putStringOnPasteboard(const std::string& text, platform::Pasteboard& pasteboard);

    // --- runner and gate (app/core/Runner.cpp) ---
    void doAppleScriptWithFunction(const std::string& handlerName, const List& argv);
    bool doAppleScriptWithEvent(const std::string& eventName, const List& argv = {});
    bool isDoEvent(const std::string& eventName);
    void doAppleScriptWithArray(const List& nameAndArguments);
    // The two records every handler receives after its own arguments: the active application's,
    // then the host's (refreshed first). Each is built again only when what it describes changed.
    std::vector<SharedDescriptor> makeArgv();
    void release_mainScript_if_changed();
    std::optional<Descriptor> doAppleScriptWithScriptFile(const std::string& path, const std::string& functionName,
                                                          const std::optional<List>& argv);
    // A service request on the desktop's pasteboard, or on the request's own.
    void doService();
    void doService(platform::Pasteboard& pasteboard);
    // A request another launch, a launcher or a service requester made of this instance
    // (app/core/InstanceRequests.cpp).
    platform::InstanceReply serveInstanceRequest(const platform::InstanceRequest& request);
    void applicationOpenFiles(const std::vector<std::string>& paths);
    // True when the error was a missing handler of a counted event, which is then switched off.
    bool traceErrorToEvent(const ScriptError& error, const std::string& handlerName);

    // --- information records (app/core/InformationRecords.cpp) ---
    // The record of a running application, or of none (then only the pointer, screen and
    // modifier fields).
    Dictionary runAppDicWithNSRunningApplication(const platform::RunningApplication* application);
    void setValueTocurrentAppInfoDic();
    // The paths that exist, folders marked as the information records say.
    List correctPath(const std::vector<std::string>& paths);
    // One screen record per screen, primary first.
    List allScreenDicArrayForScreens(const std::vector<platform::Screen>& screenList);
    // What is held at this moment: modifier names, then mouse buttons.
    List getModsArray();

    // --- settings record (app/core/SettingsRecord.cpp) ---
    void handleAppleScriptResult(const Descriptor* result);
    void applySettingsRecord(const Dictionary& lowercasedRecord);

    // Operations of later subsystems that settings rows call, each in its owner's folder.
    // app/notify/Notifications.cpp
    void setNotificationPriority(const std::string& priority);
    // app/webview/WebViewBridge.cpp
    void setDidFinishLoadForFrameDelay(float seconds);
    void setWebViewNavigationActionResult(const Value& urlAndAction);
    // app/webview/WebViewWindows.cpp
    void setAutoFrameAutosaveNameAndFrameUsingNameByWindowName(bool on);
    void handleWebViewWithDictionary(const Dictionary& windowRecord);
    // app/webview/WebViewCache.cpp
    void removeAllCachedResponses();

    // --- web view windows (app/webview/WebViewWindows.cpp, WindowPlacement.cpp, WindowFrames.cpp) ---
    struct WebViewWindow {
        std::string name;
        std::unique_ptr<platform::WebWindow> window;
        std::optional<std::string> frameAutosaveName;  // the defaults name its frame is saved under
    };
    // The registered window of the record's "name", or a new one registered under it; none
    // without a non-empty name.
    WebViewWindow* webViewWindowWithDictionary(const Dictionary& lowercasedRecord);
    static std::uint32_t styleMaskWithArray(const List* styleNames);
    WebViewWindow* webViewWindowNamed(std::string_view name);
    // The registered name of a platform window, or none (a window being deleted has none).
    const std::string* nameOfWebWindow(const platform::WebWindow& window) const;
    void deleteWebViewWindow(const std::string& name);
    // Frames saved under a name live in the user defaults as "WindowFrame " + name.
    bool setFrameUsingName(platform::WebWindow& window, const std::string& frameName);
    void saveFrameUsingName(const WebViewWindow& window);
    void saveAllWindowFrames();

    // --- web view bridge (app/webview/WebViewBridge.cpp, WebViewCommands.cpp, KestruneScriptObject.cpp) ---
    bool decidePolicyForNavigationAction(platform::WebWindow& window, const std::string& url,
                                         platform::RequestOrigin origin);
    bool willSendRequest(platform::WebWindow& window, const std::string& url, platform::RequestOrigin origin);
    bool handleURL(const std::string& url, platform::WebWindow& window);
    void didFinishLoadForFrame(platform::WebWindow& window);
    void doJavaScriptResult(const std::string& name);
    void doJavaScriptResult(const std::optional<std::string>& result, const std::string& name);
    void windowWillClose(platform::WebWindow& window);
    void windowDidMove(platform::WebWindow& window);
    void windowDidResize(platform::WebWindow& window);
    // Kestrune.runHandler: the handler "dohandlerfromjavascript" + name; answers handlerResult.
    std::optional<Value> runHandlerWithValue(const std::string& name, const std::optional<Value>& value);
    // Runs JavaScript in a window and waits for its result text; none when the page gives none.
    std::optional<std::string> stringByEvaluatingJavaScriptFromString(platform::WebWindow& window,
                                                                      const std::string& script);
    void handleAppleEvent_doJavaScript(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_WebViewFindText(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_HideAllWindow(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_WindowRestoreVisible(const CommandRequest& request, CommandReply& reply);
    // --- capturing a web view (app/webview/WebViewCapture.cpp) ---
    void handleAppleEvent_savePdf(const CommandRequest& request, CommandReply& reply);
    // "" once written, else the error text.
    std::string savePdf(const Value* captureSettings);
    platform::SnapshotResult snapshotOfWebView(WebViewWindow& entry, bool backgrounds);
    // app/events/SystemNotifications.cpp (the first configuration-store key list is kept)
    void setupSCNotification(const List& keys);
    void updateSCNotification();
    void setupFSEvent(const Value& folders);
    void registerNSWorkspaceNotificationn(const List& notifications);
    void registerDistributedNotificationn(const List& notifications);
    // app/events/AccessibilityNotifications.cpp
    void setAXNotificationList(const List& settings);

    // --- accessibility notifications (app/events/AccessibilityNotifications.cpp) ---
    void setupAllRunningApp_axObserverCallback();
    // Observers for the running applications answering to the key, and the configured
    // registrations on their elements.
    void setup_axObserverCallback(const std::string& applicationKey);
    void removeAXObserverCallback(const std::string& applicationKey);
    void didLaunchApplicationForAXNotification(const platform::RunningApplication& application);
    // Registers the name on the element once per key.
    void addNotificationToElement(const std::string& name, const platform::AXElementRef& element,
                                  const std::string& applicationKey);
    // Queues the notification for its handler; delivered at once while no handler runs.
    void axObserverCallback(const platform::AXElementRef& element, const std::string& name);
    // Window creation and element destruction, for the key's registrations.
    void axObserverCallbackForSystem(const platform::AXElementRef& element, const std::string& name,
                                     const std::string& applicationKey);
    // (name, application record): calls "do" + name.
    void doAXNotificationWithArray(const List& nameAndRecord);
    // The notifications that came while a handler ran, in order, once none runs.
    void runPendingAXNotifications();
    // app/events/HotKeys.cpp
    void registerHotKey(const Value& hotKeys);
    void removeHotKey(const Value& hotKeyNames);
    // A registered combination was pressed.
    void hitHotKey(const std::string& name);
    void doHotKeyWithName(const std::string& name);
    // The presses that came while a handler ran, in order, once none runs.
    void runPendingHotKeys();
    // The key a name or a typed character stands for in the layout in use; keys::noKey for none.
    std::uint16_t NSStringToKeyCode(const std::string& text);
    // app/menu/MenuBuilding.cpp
    void setAutoAddQuitMenuItem(bool on);
    void setAutoAddLaunchAutomaticallyOnLoginMenuItem(bool on);
    void setAutoAddQuitMenuItemMenuTypes(const List& menuTypes);
    void setAutoAddLaunchAutomaticallyOnLoginMenuItemMenuTypes(const List& menuTypes);
    void setAutoAddVersionMenuItem(bool on);
    void setAutoAddVersionMenuItemMenuTypes(const List& menuTypes);
    // app/menu/StatusItemLook.cpp; length is the record's "menubaritemlength", if any
    void setMenuBarItemHTMLTitle(const std::string& html, const Value* baseURL, const Value* length);
    void setMenuBarItemImage(const std::string& image, const Value* length);
    void setMenuBarItemAlternateImage(const std::string& image, const Value* length);
    // app/menu/StatusItemMenus.cpp
    void setStatusItemMenu(const List& menuLines, const Value* length);
    void popUpStatusItemMenu(const List& menuLines, const Value* length);
    // app/menu/ContextMenu.cpp: builds the menu and shows it 0.1 seconds later
    void showContextMenuFromList(const List& menuLines);

    // --- menus (app/menu/MenuBuilding.cpp, MenuCache.cpp, StatusItemMenus.cpp, ContextMenu.cpp) ---
    // What built items send and whom a built root menu tells of its closing: the delegate and
    // selector of a build.
    struct MenuTarget {
        std::function<void(platform::MenuItem&)> action;
        std::function<void(platform::Menu&)> didClose;
    };
    // Built anew from the lines; never consults or fills the cache.
    std::shared_ptr<platform::Menu> menuWithArray(const List& menuLines, const MenuTarget& target);
    // From the cache, or built with the host as target and the standard items of the type added.
    std::shared_ptr<platform::Menu> menuFromMenuRawTextArray(const List& menuLines, const std::string& menuType);
    // The cached menu of that key, moved to the front; none without one.
    std::shared_ptr<platform::Menu> findMenuFromCache(const std::string& key);
    void selectMenu(platform::MenuItem& item);
    void menuDidClose(platform::Menu& menu);
    void chooseLaunchAutomaticallyOnLogin(platform::MenuItem& item);
    void setLaunchAutomaticallyOnLogin(bool enabled);
    bool isLaunchAutomaticallyOnLogin();
    // Shows the menu at the place its position directives chose on the screen under the pointer.
    void showContextMenu(const std::shared_ptr<platform::Menu>& menu);
    // The image of an item or of the menu-bar item: an application's icon or a file or address.
    std::optional<Image> iconImageWithPath(const std::string& applicationName);

    // --- system notifications (app/events/SystemNotifications.cpp) ---
    void nsworkspaceNotification(const platform::PostedNotification& notification);
    void distributedNotifications(const platform::PostedNotification& notification);
    // Collects the keys the store reports in one turn of the loop, then calls _SCCallbackFunc.
    void scKeyMayHaveChanged(const std::string& key);
    // Calls the handler of each changed key whose value differs from the one it got last.
    void _SCCallbackFunc(const std::set<std::string>& changedKeys);
    void callStoreKeyHandler(const std::string& key, const Value& value);
    void fsevents_callback(const std::vector<std::string>& folders);

    // --- timers (app/core/Timers.cpp) ---
    void startIdleTimer();
    void stopIdleTimer();
    void doIdle();
    void startRunAfterSecTimer(const std::string& name);
    void stopRunAfterSecTimer(const std::string& name);
    // By value: the firing timer, which holds the name, is released on the way.
    void runAfterSec(std::string name);
    void startQuitTimer();
    void stopQuitTimer();
    void checkTerminate();

    // --- menu-bar item (app/menu/StatusItem.cpp) ---
    // The item, created when absent with the given length value ("menubaritemlength").
    platform::StatusItem& statusItemWithLength(const Value* length);
    // Length in points: -1 variable, -2 square, else the value's integer.
    static double getMenuBarItemLength(const Value* length);
    void removeStatusItem();
    void clickStatusItem();
    void doubleClickStatusItem();
    void statusItem_rightMouseDown();

    // --- commands: every row of the command table (app/commands/CommandTable.cpp) ---
    void registerCommands();
    void handleAppleEvent_getURL(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_NSLog(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_runHandler(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_handleResult(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_doCommand(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_terminateCommand(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_regex(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_textUtil(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_textURL(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_textPath(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictHandleList(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictHandleDict(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictHandleNumber(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictHandleText(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_Dictinit(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictsetValue(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictgetList(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictgetValue(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictdeleteValue(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictdeleteAllValue(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictallKeys(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictallValues(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_ListHandle(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_DictHandle(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_playSound(const CommandRequest& request, CommandReply& reply);

    // --- sound playback (app/automation/SoundPlayback.cpp) ---
    // A sound stopped playing (its end, a stop or a failure); "release" forgets it.
    void soundDidFinishPlaying(platform::Sound& sound);

    // app/automation/InformationCommands.cpp
    void handleAppleEvent_activeAppInfoDic(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_currentAppInfoDic(const CommandRequest& request, CommandReply& reply);

    // --- keyboard and mouse synthesis (app/automation/KeyAndMouseEvents.cpp) ---
    void handleAppleEvent_postKeyEvent(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_moveMouse(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_mouseClick(const CommandRequest& request, CommandReply& reply);
    void postKeyEvent(const Dictionary& record);
    // Press, wait pressSeconds on the main thread, release. Returns 0.
    int mouseClick(const std::string& button, std::int64_t clickCount, const std::string& modifierKeys, float x,
                   float y, float pressSeconds);

    // --- UI element scripting (app/automation/UIElementCommands.cpp) ---
    void handleAppleEvent_setUIElement(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_AXELToUIEl(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_UIElSave(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_UIElLoad(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_setUIElementValue(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_getUIElementValue(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_UIElFind(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_UIElPerformAction(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_getHadleAXNotificationElementRefValue(const CommandRequest& request, CommandReply& reply);
    void handleAppleEvent_setHadleAXNotificationElementRefValue(const CommandRequest& request, CommandReply& reply);
    void setTargetUIElementRef(platform::AXElementRef element);
    void setHadleAXNotificationElementRef(platform::AXElementRef element);
    // An action name beginning with "click" clicks the element's centre; any other is performed
    // with the modifier keys of the arguments held. 0 for success, else the accessibility error.
    int performAction(const std::string& action, const platform::AXElementRef& element, const Dictionary& arguments);

    // --- notifications (app/notify/Notifications.cpp, NotificationClicks.cpp) ---
    void handleAppleEvent_postNotification(const CommandRequest& request, CommandReply& reply);
    // 0 when the channel took the record, -1 when it declines it.
    int postGrowlNotification(const Dictionary& record);
    int postUserNotification(const Dictionary& record);
    platform::GrowlRegistration registrationDictionaryForGrowl();
    // Runs the click actions of the record as sent; the context carries the click's activation
    // token to what the actions start.
    void growlNotificationWasClicked(const Value& record, const platform::LaunchContext& context = {});
    void userNotificationCenter_didActivateNotification(const platform::NotificationActivation& activation);
    // At quit: what still waits for its delivery time is shown now rather than lost.
    void deliverWaitingNotifications();

    // --- script variable store (app/commands/ScriptVariableStore.cpp) ---
    // The store named storeName, created empty on first lookup. Names are values: the text "1"
    // and the number 1 name two stores.
    Dictionary& storeNamed(const Value& storeName);

    // --- shell command runner (app/runner/ShellCommands.cpp) ---
    // Starts the program of a command record on a detached thread of its own and returns at
    // once; results go to "doCommandResult" + the record's "handler". Main thread.
    void doCommand(const Value& commandRecord);
    // "*": every registered program; any other value: the programs under its registry key (a
    // record's "name" field, else the value itself). Each is asked to terminate (SIGTERM).
    void terminateCommand(const Value& commandRecordOrAll);
    void addTaskToDic(const std::shared_ptr<runner::ChildProcess>& task, const Value& commandRecord);
    void removeTaskFromDic(const std::shared_ptr<runner::ChildProcess>& task, const Value& commandRecord);

    // ---------------------------------------------------------------------------------------
    // State. Grouped per subsystem; names follow what they map.

    // Script and gate (runner and gate).
    struct ScriptState {
        std::string mainScriptPath;
        std::shared_ptr<Script> mainScript;
        std::optional<std::filesystem::file_time_type> mainScriptDate;
        bool loadFailed = false;  // for the file at mainScriptDate; retried once the file changes
        std::uint32_t handlerCallDepth = 0;  // handler calls in progress, nested ones counted
    } script;
    Dictionary eventDic;             // enabled event names, or "*"
    Dictionary disableEventDic;      // events the script has no handler for
    Dictionary currentEventNameDic;  // event name -> counter, while "*" is enabled
    std::int32_t isLogAppleScriptError = 1;
    std::uint8_t isDebugLog = 1;
    std::uint8_t runServiceCount = 0;
    std::optional<std::string> serviceReplaceString;

    // Settings record.
    std::optional<Value> handlerResult_;
    std::int32_t menuBarItemImageMaxWidth = 0;  // points; 0 is no limit
    std::int32_t menuBarItemImageMaxHeight = 22;
    std::int32_t menuBarItemAlternateImageMaxWidth = 0;
    std::int32_t menuBarItemAlternateImageMaxHeight = 22;

    // Timers.
    platform::Handle quitTimer;
    platform::Handle idleTimer;
    float quitAfterSec = 0;
    float idleSec = 0;
    // Timer name -> seconds, and "UserInfo=" + name -> the user info; both stay after firing.
    Dictionary runAfterSecHandlerToSecDic;
    // The "NSTimer=" entries of the same table: the armed timers by name.
    std::map<std::string, platform::Handle> runAfterSecHandlerToTimerDic;

    // Menu-bar item.
    std::unique_ptr<platform::StatusItem> statusItem;
    std::uint64_t sendActionOnFlag = 0;  // mouse events that send the click; 0 is the default

    // Menus.
    std::vector<std::shared_ptr<platform::Menu>> prevMenuArray;  // most recently used first, at most 4
    std::vector<std::string> prevMenuTextArray;                   // their cache keys, same positions
    std::string contextMenuX;  // position values of the last build
    std::string contextMenuY;
    std::unique_ptr<platform::CarrierWindow> contextMenuWindow;
    std::map<std::uint64_t, platform::Handle> pendingContextMenus;  // context menus waiting to be shown
    std::uint64_t nextContextMenuRequest = 0;
    std::uint8_t isAddLaunchAutomaticallyOnLoginMenuItem = 0;
    std::uint8_t isAddVersionMenuItem = 0;
    std::uint8_t isAddQuitMenuItem = 0;
    // Menu types that get each standard item; empty is every type.
    List addLaunchAutomaticallyOnLoginMenuItemMenuTypeArray;
    List addVersionMenuItemTypeArray;
    List addQuitMenuItemMenuTypeArray;

    // Notifications.
    std::uint8_t isPostFirstGrowl = 0;  // only ever turns on
    std::optional<std::vector<std::string>> growlNotifiNameArray;  // fixed by the first Growl post
    // The host as each channel's delegate, from that channel's first post on.
    platform::Handle growlDelegate;
    platform::Handle userNotificationCenterDelegate;

    // Hot keys, in registration order; several may carry one name.
    struct RegisteredHotKey {
        std::string name;
        platform::Handle registration;
    };
    std::vector<RegisteredHotKey> hotKeyArray;
    std::deque<std::string> pendingHotKeyNames;

    // Script variable store.
    Dictionary scriptVarDic;  // store name -> dictionary
    std::uint8_t save_scriptVarDic = 0;

    // Information records.
    Dictionary currentAppInfoDic;  // changed by setValueTocurrentAppInfoDic only, after start-up
    std::vector<platform::Screen> screens;
    List allScreenDicArray;
    platform::Handle screenParametersObserver;
    // The records as the engine last received them; a record that no longer holds is dropped.
    struct InformationRecordCache {
        std::optional<std::uint64_t> desktopGeneration;  // of the active application's record
        SharedDescriptor activeApplication;
        SharedDescriptor host;
    } informationRecordCache;

    // System notifications. The observers are only ever added; an entry per registration.
    struct SystemNotificationState {
        std::vector<platform::Handle> workspaceObservers;
        std::vector<std::string> workspaceObserverNames;
        std::vector<platform::Handle> distributedObservers;
        std::vector<std::string> distributedObserverNames;
        std::map<std::string, Value> lastStoreValues;  // the value each key's handler got last
        std::set<std::string> changedStoreKeys;         // reported in this turn of the loop
        platform::Handle storeChangeDelivery;
    } systemNotifications;
    std::optional<std::vector<std::string>> scNotificationKeyArray;  // set once per run
    platform::Handle scDynStore;                                     // the store watch
    std::unique_ptr<platform::FolderEventStream> fsevent_stream;

    // Web view windows. The pages' events reach the host through webViewEvents, which must
    // outlive the windows.
    std::unique_ptr<platform::WebWindowDelegate> webViewEvents;
    std::list<WebViewWindow> nameToWindowDic;  // in creation order; entries stay put while others come and go
    Dictionary nameToJavaScriptDic;              // window name -> JavaScript for the next load
    Dictionary nameToJavaScriptDelayDic;         // window name -> its delay in seconds
    Dictionary nameToJavaScriptHandlerDic;       // window name -> handler suffix for results
    std::uint8_t autoFrameAutosaveNameAndFrameUsingNameByWindowName = 0;
    Dictionary navigationActionResultDic;  // URL text -> the script's answer
    float didFinishLoadForFrameDelay = 0.5;
    std::map<std::uint64_t, platform::Handle> pendingWebViewWork;  // delayed on-load work
    std::uint64_t nextWebViewWork = 0;

    // Sound playback: the "sound" text -> the latest request (keys lower-cased) and its sound,
    // which the entry keeps alive.
    struct SoundEntry {
        Dictionary request;
        std::shared_ptr<platform::Sound> sound;
    };
    std::map<std::string, SoundEntry> nameToSoundDicDic;

    // UI element scripting: the current element, the element of the last accessibility
    // notification, and the elements saved by name (never written to disk).
    platform::AXElementRef targetUIElementRef;
    platform::AXElementRef hadleAXNotificationElementRef;
    std::map<std::string, platform::AXElementRef> targetUIElementDic;

    // Accessibility notifications. The tables other than the settings are keyed by application
    // key: an entry's "appname", or for applications covered by "*" the bundle file name.
    struct AXRegistration {
        std::string name;
        platform::AXElementRef element;
    };
    struct PendingAXNotification {
        platform::AXElementRef element;
        std::string name;
    };
    Dictionary axNotificationSettingDic;  // "appname" or "*" -> its "notificationlist"
    std::map<std::string, std::unique_ptr<platform::AXObserver>> observerDic;           // for the script
    std::map<std::string, std::unique_ptr<platform::AXObserver>> observerForSystemDic;  // bookkeeping
    std::map<std::string, platform::AXElementRef> appElementDic;
    std::map<std::string, std::vector<AXRegistration>> checkSearchFieldDic;
    struct AXNotificationDelivery {
        std::deque<PendingAXNotification> pending;
        bool observingLaunches = false;
        // What the platform's launch callback holds of the host, which it may outlive.
        std::shared_ptr<TarnwickAppDelegate*> host;
    } axNotificationDelivery;

    // Shell command runner.
    runner::CommandRegistry commandDicToTaskArrayDic;  // registry key -> running programs
    runner::CommandThreadLink commandThreadLink;        // what the command threads hold of the host

private:
    bool terminationRequested_ = false;
    bool terminated_ = false;
    platform::Platform& platform_;
    ScriptEngine& engine_;
    std::filesystem::path bundlePath_;
    EventManager& eventManager_;
};

}  // namespace kestrune
