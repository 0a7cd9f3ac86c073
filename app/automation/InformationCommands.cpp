// The information records on a script's request: the active application's and the host's own.
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

void TarnwickAppDelegate::handleAppleEvent_activeAppInfoDic(const CommandRequest&, CommandReply& reply) {
    for (const auto& application : platform_.workspace().runningApplications()) {
        if (!application.active) continue;
        reply.set(Value(runAppDicWithNSRunningApplication(&application)));
        return;
    }
    reply.setMissingValue();
}

void TarnwickAppDelegate::handleAppleEvent_currentAppInfoDic(const CommandRequest&, CommandReply& reply) {
    setValueTocurrentAppInfoDic();
    reply.set(Value(currentAppInfoDic));
}

}  // namespace kestrune
