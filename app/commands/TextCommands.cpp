/*
 * Answers three text commands with nothing but a log line; request and reply go unread and
 * unchanged, so a caller gets the reply as it was passed in.
 */
#include "app/core/TarnwickAppDelegate.h"
#include "Library/Log.h"

namespace kestrune {

void TarnwickAppDelegate::handleAppleEvent_textUtil(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_textUtil: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_textURL(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_textURL: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_textPath(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_textPath: not built yet");
}

}  // namespace kestrune
