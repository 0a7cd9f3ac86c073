#pragma once
// Where a window record puts its window. Records speak of the window's top edge
// measured down from the top of the main screen and of content heights; the
// window's frame is in framework coordinates with the title bar included.

#include <vector>

#include "app/webview/WindowRecord.h"
#include "platform/api/Screens.h"
#include "platform/api/WebViews.h"

namespace kestrune::webview {

// initialPlacement: a new window whose frame was not restored, which the
// "initial..." fields (or the defaults: 640 x 480 centred under the pointer,
// against the top of the main screen) place first. Then "width", "height", "x"
// and "y" apply to every window. The frame is set only when it changes.
void placeWindow(platform::WebWindow& window, const WindowRecord& record, bool initialPlacement,
                 const std::vector<platform::Screen>& screens, platform::Point pointerLocation);

}  // namespace kestrune::webview
