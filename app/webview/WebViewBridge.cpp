// The bridge between web views and the script: navigation answers and load events.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::setDidFinishLoadForFrameDelay(float) { log::write("web view bridge: not built yet"); }

void TarnwickAppDelegate::setWebViewNavigationActionResult(const Value&) {
    log::write("web view bridge: not built yet");
}

}  // namespace kestrune
