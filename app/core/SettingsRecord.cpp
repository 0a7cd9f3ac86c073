#include "app/core/TarnwickAppDelegate.h"
#include "Library/Log.h"

namespace kestrune {

void TarnwickAppDelegate::handleAppleScriptResult(const Descriptor*) { log::write("settings record: not built yet"); }

}  // namespace kestrune
