/*
 * Passes the callbacks of web view windows on to the app delegate, which holds all the state and
 * takes the decisions. Navigation, load and window callbacks go straight through, and the answers
 * of the first return to the platform. Only a handler call from a page needs work: its value is
 * converted to a host value, and the result is converted back. The delegate makes one such object
 * before its first window and shares it among all of them; it keeps a bare reference, so the
 * delegate must outlive it.
 */
#include "app/webview/WebViewEvents.h"

#include "Library/Log.h"
#include "Library/value/Conversion.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune::webview {

namespace {

class WebViewEvents : public platform::WebWindowDelegate {
public:
    explicit WebViewEvents(TarnwickAppDelegate& host) : host_(host) {}

    bool decidePolicyForNavigation(platform::WebWindow& window, const std::string& url,
                                   platform::RequestOrigin origin) override {
        return host_.decidePolicyForNavigationAction(window, url, origin);
    }
    bool willSendRequest(platform::WebWindow& window, const std::string& url, platform::RequestOrigin origin) override {
        return host_.willSendRequest(window, url, origin);
    }
    void didFinishLoadForMainFrame(platform::WebWindow& window) override { host_.didFinishLoadForFrame(window); }
    std::optional<Descriptor> runHandlerFromPage(platform::WebWindow&, const std::string& name,
                                                 std::optional<Descriptor> value) override {
        std::optional<Value> argument;
        if (value) {
            argument = valueFromDescriptor(*value);
            // The call still goes ahead, and the handler sees the same as when the page sent no
            // value.
            if (!argument) log::write("Kestrune.runHandler: the value has no host form; sent without it");
        }
        const std::optional<Value> result = host_.runHandlerWithValue(name, argument);
        return result ? descriptorFromValue(*result) : std::nullopt;
    }
    void windowWillClose(platform::WebWindow& window) override { host_.windowWillClose(window); }
    void windowDidMove(platform::WebWindow& window) override { host_.windowDidMove(window); }
    void windowDidResize(platform::WebWindow& window) override { host_.windowDidResize(window); }

private:
    TarnwickAppDelegate& host_;
};

}  // namespace

std::unique_ptr<platform::WebWindowDelegate> makeWebViewEvents(TarnwickAppDelegate& host) {
    return std::make_unique<WebViewEvents>(host);
}

}  // namespace kestrune::webview
