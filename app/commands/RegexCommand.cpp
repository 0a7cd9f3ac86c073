#include "app/core/TarnwickAppDelegate.h"
#include "Library/Log.h"

namespace kestrune {

void TarnwickAppDelegate::handleAppleEvent_regex(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_regex: not built yet");
}

}  // namespace kestrune
