#include "app/core/TarnwickAppDelegate.h"
#include "Library/Log.h"

namespace kestrune {

void TarnwickAppDelegate::handleAppleEvent_getURL(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_getURL: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_NSLog(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_NSLog: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_runHandler(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_runHandler: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_handleResult(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_handleResult: not built yet");
}

}  // namespace kestrune
