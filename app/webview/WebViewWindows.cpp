// Web view windows described by records.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::setAutoFrameAutosaveNameAndFrameUsingNameByWindowName(bool) {
    log::write("web view windows: not built yet");
}

void TarnwickAppDelegate::handleWebViewWithDictionary(const Dictionary&) {
    log::write("web view windows: not built yet");
}

}  // namespace kestrune
