#pragma once
// The headless backend's web view windows: recorded windows whose pages are
// simulated. A load finishes on the next turn of the run loop; a page is a
// JavaScriptCore context with `document.title` (the HTML's title),
// `location.href`, the `Kestrune` bridge when the page is the script's own
// (PageTrust.h), and its inline scripts run once it has loaded. Find searches
// the page's text. A title bar is 22 points high. Tests and the control channel
// act as the user through the operations below.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/Platform.h"
#include "platform/api/RunLoop.h"
#include "platform/api/WebViews.h"
#include "platform/common/PageTrust.h"

namespace kestrune::platform::headless {

inline constexpr double titleBarHeight = 22;

class HeadlessWebViews;
struct Page;

class HeadlessWebWindow : public WebWindow {
public:
    HeadlessWebWindow(HeadlessWebViews& owner, std::string name, WebWindowDelegate& delegate);
    ~HeadlessWebWindow() override;

    const std::string& name() const override { return name_; }
    const WebWindowAppearance& appearance() const override { return appearance_; }
    void setAppearance(const WebWindowAppearance& appearance) override;
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override { frame_ = frame; }
    double decorationHeight() const override;
    void loadURL(const std::string& url) override;
    void loadHTML(const std::string& html, const std::optional<std::string>& baseURL) override;
    std::string url() const override { return url_; }
    void evaluateJavaScript(const std::string& script, std::function<void(std::optional<std::string>)> done) override;
    void findText(const std::string& text, bool forward, bool caseSensitive, bool wrap,
                  std::function<void(bool)> done) override;
    void orderFront() override;
    void orderOut() override;
    void makeKeyAndOrderFront() override;
    bool isVisible() const override { return visible_; }
    bool isKey() const override { return key_; }

    // --- the user ---
    // The page follows a link to url.
    void followLink(const std::string& url);
    // The page asks for a subresource: true when it loads, false when the host
    // cancelled it.
    bool loadResource(const std::string& url);
    // Moves or resizes the frame as the window manager would, raising the
    // window's events.
    void userSetFrame(const Rect& frame);
    void userClose();
    void userFocus();
    // The page's process dies.
    void crashPage();

    // The window lost the focus to another application and hides until the host
    // is focused.
    void hideForDeactivation();
    bool isHiddenForDeactivation() const { return hiddenForDeactivation_; }
    void setKey(bool key) { key_ = key; }
    // The page's visible text, for tests.
    std::string pageText() const;

private:
    struct LoadRequest {
        std::string url;                  // the address the page will have
        std::optional<std::string> html;  // content given by the script, else read from url
    };

    void startLoad(LoadRequest request, RequestOrigin origin);
    // announce: tell the delegate the load finished (not for the empty page that
    // stands in).
    void commitLoad(const LoadRequest& request, bool announce);
    RequestOrigin currentOrigin() const;

    HeadlessWebViews& owner_;
    std::string name_;
    WebWindowDelegate& delegate_;
    WebWindowAppearance appearance_;
    Rect frame_{-15000, -15000, 640, 480};
    bool visible_ = false;
    bool key_ = false;
    bool hiddenForDeactivation_ = false;
    std::string url_ = "about:blank";
    PageTrust trust_;
    std::shared_ptr<Page> page_;
    std::optional<LoadRequest> shown_;  // what the page shows, for a reload after a crash
    std::optional<std::chrono::steady_clock::time_point> lastCrash_;
    std::map<std::uint64_t, Handle> pendingLoads_;  // navigations waiting for their turn
    std::uint64_t nextLoad_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // its weak copies tell handlers deleted the window
    std::size_t findPosition_ = 0;
};

class HeadlessWebViews : public WebViews {
public:
    explicit HeadlessWebViews(RunLoop& runLoop);
    ~HeadlessWebViews() override;

    std::unique_ptr<WebWindow> createWindow(const std::string& name, WebWindowDelegate& delegate) override;
    void clearCaches() override { ++cacheClears_; }

    int cacheClearCount() const { return cacheClears_; }
    // The live window of that name, or nullptr.
    HeadlessWebWindow* windowNamed(const std::string& name) const;
    // Another application is activated: the host's windows lose the focus, and
    // those that hide on deactivation hide.
    void focusOtherApplication();
    // A host window got the focus: windows hidden for deactivation show again.
    void hostWindowFocused(HeadlessWebWindow& focused);

    RunLoop& runLoop() { return runLoop_; }
    // A page still running a call when its window let it go is released once the
    // call returns.
    void retire(std::shared_ptr<Page> page);
    void releaseIdlePages();
    void forget(HeadlessWebWindow& window);

private:
    RunLoop& runLoop_;
    std::vector<HeadlessWebWindow*> windows_;
    std::vector<std::shared_ptr<Page>> retired_;
    int cacheClears_ = 0;
};

// The web views of a headless platform; nullptr for any other backend.
HeadlessWebViews* headlessWebViews(Platform& platform);

}  // namespace kestrune::platform::headless
