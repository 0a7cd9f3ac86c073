#include "app/core/TarnwickAppDelegate.h"
#include "Library/Log.h"

namespace kestrune {

void TarnwickAppDelegate::handleAppleEvent_doCommand(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_doCommand: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_terminateCommand(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_terminateCommand: not built yet");
}

}  // namespace kestrune
