#pragma once
// What the platform's web view windows tell the host, handed to the delegate's
// operations.

#include <memory>

#include "platform/api/WebViews.h"

namespace kestrune {
class TarnwickAppDelegate;
}

namespace kestrune::webview {

std::unique_ptr<platform::WebWindowDelegate> makeWebViewEvents(TarnwickAppDelegate& host);

}  // namespace kestrune::webview
