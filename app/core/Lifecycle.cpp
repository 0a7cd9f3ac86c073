// Birth and death of the host: the start-up state, the two launch handlers, reopen, quit, the
// init script, and the shutdown that lets the script quit, stores it back and saves the store.
#include "Library/Log.h"
#include "Library/value/CollectionUtilities.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

TarnwickAppDelegate* gTarnwickAppDelegate = nullptr;

namespace {
const char* const kMainScriptLiteral = "/Contents/Resources/Scripts/main.scpt";
const char* const kInitScriptLiteral = "/Contents/Resources/Scripts/init.scpt";
const char* const kStoreDefaultsKey = "Dict";
}  // namespace

TarnwickAppDelegate::TarnwickAppDelegate(platform::Platform& platform, ScriptEngine& engine,
                                         EventManager& eventManager, std::filesystem::path bundlePath)
    : platform_(platform), engine_(engine), bundlePath_(std::move(bundlePath)), eventManager_(eventManager) {}

TarnwickAppDelegate::~TarnwickAppDelegate() {
    if (gTarnwickAppDelegate == this) gTarnwickAppDelegate = nullptr;
}

void TarnwickAppDelegate::awakeFromNib() {
    gTarnwickAppDelegate = this;
    // Service requests reach doService through the platform's entry points; the menu-bar item's
    // right button is routed when the item is created.
    isDebugLog = 1;
    isLogAppleScriptError = 1;
    didChangeScreenParameters();
    setSetObjectNullValue(Value::missingValue());
    setAddObjectOrNullObject(Value::missingValue());
    restoreScriptVarDic();
    eventDic.clear();
    eventDic.set("*", Value("1"));
    disableEventDic.clear();
    currentEventNameDic.clear();
    script.mainScriptPath = bundlePath_.string() + kMainScriptLiteral;
    const platform::RunningApplication host = platform_.workspace().currentApplication();
    currentAppInfoDic = runAppDicWithNSRunningApplication(&host);
    informationRecordCache.host.reset();
    registerCommands();
    screenParametersObserver =
        platform_.screens().observeScreenParameters([this] { didChangeScreenParameters(); });
}

void TarnwickAppDelegate::restoreScriptVarDic() {
    scriptVarDic.clear();
    const Value* stored = platform_.userDefaults().objectForKey(kStoreDefaultsKey);
    if (!stored) return;
    const Dictionary* stores = stored->dictionary();
    if (!stores) {
        log::write("The stored variable store is not a record; starting with an empty store");
        return;
    }
    for (const DictionaryEntry& entry : stores->entries())
        if (entry.value.dictionary()) scriptVarDic.set(entry.key, entry.value);
}

void TarnwickAppDelegate::applicationDidFinishLaunching() {
    doSetting();
    doRun();
}

void TarnwickAppDelegate::doSetting() { doAppleScriptWithFunction("doInit", {}); }

void TarnwickAppDelegate::doRun() {
    if (isDoEvent("run")) doAppleScriptWithFunction("dorun", {});
}

bool TarnwickAppDelegate::applicationShouldHandleReopen() {
    doAppleScriptWithEvent("reopen");
    return true;
}

void TarnwickAppDelegate::quit() {
    terminationRequested_ = true;
    platform_.runLoop().stop();
}

void TarnwickAppDelegate::applicationWillTerminate() {
    // A quit handler that asks to quit again does not start a second shutdown.
    if (terminated_) return;
    terminated_ = true;
    doAppleScriptWithEvent("quit");
    release_mainScript_if_changed();
    if (script.mainScript && !script.mainScript->storeBack(script.mainScriptPath))
        log::write("Could not store the script back to " + script.mainScriptPath);
    if (save_scriptVarDic) saveToDefaults();
    saveAllWindowFrames();
    deliverWaitingNotifications();
    // Sounds end silently with their entries; no finish is waited for.
    nameToSoundDicDic.clear();
}

void TarnwickAppDelegate::runInitScript() {
    if (runServiceCount) return;
    doAppleScriptWithScriptFile(bundlePath_.string() + kInitScriptLiteral, "doinit", std::nullopt);
}

void TarnwickAppDelegate::saveToDefaults() {
    platform::UserDefaults& defaults = platform_.userDefaults();
    defaults.setObject(kStoreDefaultsKey, Value(scriptVarDic));
    defaults.synchronize();
}

void TarnwickAppDelegate::didChangeScreenParameters() {
    screens = platform_.screens().screens();
    allScreenDicArray = allScreenDicArrayForScreens(screens);
    informationRecordCache.activeApplication.reset();
}

}  // namespace kestrune
