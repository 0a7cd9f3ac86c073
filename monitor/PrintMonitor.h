#pragma once
// noticewell --print: the same entries on standard output, each flushed, without a display.

#include "platform/api/RunLoop.h"

namespace kestrune::monitor {

// The process's exit status: 1 when there is no session bus, it refuses monitoring or it goes.
int runPrintMonitor(platform::RunLoop& runLoop, bool dontPrintSameNotification);

}  // namespace kestrune::monitor
