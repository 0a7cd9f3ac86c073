#include "app/core/TarnwickAppDelegate.h"
#include "Library/Log.h"

namespace kestrune {

void TarnwickAppDelegate::handleAppleEvent_Dictinit(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_Dictinit: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictsetValue(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictsetValue: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictgetList(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictgetList: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictgetValue(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictgetValue: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictdeleteValue(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictdeleteValue: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictdeleteAllValue(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictdeleteAllValue: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictallKeys(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictallKeys: not built yet");
}

void TarnwickAppDelegate::handleAppleEvent_DictallValues(const CommandRequest&, CommandReply&) {
    log::write("handleAppleEvent_DictallValues: not built yet");
}

Dictionary& TarnwickAppDelegate::storeNamed(const std::string& storeName) {
    if (Value* store = scriptVarDic.find(storeName); store && store->dictionary()) return *store->dictionary();
    return *scriptVarDic.set(storeName, Dictionary()).dictionary();
}

}  // namespace kestrune
