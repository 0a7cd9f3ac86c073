/*
 * Each handler here ignores both the request and the reply, writes one log line with its own name
 * and returns, so the stores, the script's values and the reply stay exactly as they were. The
 * parameters are unnamed because the signature is fixed by the member pointer type the command
 * table uses.
 */
#include "app/core/TarnwickAppDelegate.h"
#include "Library/Log.h"

namespace kestrune {

void TarnwickAppDelegate::handleAppleEvent_DictHandleList(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictHandleList: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictHandleDict(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictHandleDict: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictHandleNumber(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictHandleNumber: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictHandleText(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictHandleText: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_ListHandle(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_ListHandle: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictHandle(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictHandle: not built yet");
}

}  // namespace kestrune
