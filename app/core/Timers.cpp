// The three kinds of timers: idle (repeating), after-seconds (one-shot, by name) and quit. Each
// is a run-loop handle held in the field that owns it, so starting one over releases the old.
#include "Library/Log.h"
#include "app/core/SettingsValueReading.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

void TarnwickAppDelegate::startIdleTimer() {
    stopIdleTimer();
    idleTimer = platform_.runLoop().scheduleRepeating(idleSec, [this] { doIdle(); });
}

void TarnwickAppDelegate::stopIdleTimer() { idleTimer.reset(); }

void TarnwickAppDelegate::doIdle() { doAppleScriptWithFunction("doIdle", {}); }

void TarnwickAppDelegate::startRunAfterSecTimer(const std::string& name) {
    stopRunAfterSecTimer(name);
    const Value* seconds = runAfterSecHandlerToSecDic.find(name);
    const float interval = seconds ? settings::readSeconds(*seconds).value_or(0) : 0;
    runAfterSecHandlerToTimerDic[name] =
        platform_.runLoop().performAfterDelay(interval, [this, name] { runAfterSec(name); });
}

void TarnwickAppDelegate::stopRunAfterSecTimer(const std::string& name) { runAfterSecHandlerToTimerDic.erase(name); }

void TarnwickAppDelegate::runAfterSec(std::string name) {
    stopRunAfterSecTimer(name);
    const Value* userInfo = runAfterSecHandlerToSecDic.find("UserInfo=" + name);
    doAppleScriptWithFunction("doAfterSec" + name, List{userInfo ? *userInfo : Value::missingValue()});
}

void TarnwickAppDelegate::startQuitTimer() {
    stopQuitTimer();
    quitTimer = platform_.runLoop().scheduleRepeating(quitAfterSec, [this] { checkTerminate(); });
}

void TarnwickAppDelegate::stopQuitTimer() { quitTimer.reset(); }

void TarnwickAppDelegate::checkTerminate() {
    log::write("Quit timer: quitting");
    quit();
}

}  // namespace kestrune
