/*
 * Splits the work between single windows and one shared owner. LinuxWebViews holds the web
 * context, the page bridge and the list of windows, and answers the bridge's questions, which name
 * their page by number. A LinuxWebWindow carries the state of one page: its delegate, trust, load
 * state and pending policy decisions. GTK and WebKit signals enter through static handlers that
 * take the object as their last argument. Each window keeps a plain reference to its owner, so the
 * owner must outlive its windows.
 */
#pragma once
// Web view windows on the desktop: one GtkWindow per window holding a WebKitWebView, all on one
// WebKitWebContext whose data and caches live in the bundle's own folders under the XDG data
// and cache homes. Pages reach the host through the web-process extension and the page bridge.

#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/RunLoop.h"
#include "platform/api/WebViews.h"
#include "platform/common/PageTrust.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/web/PageBridgeServer.h"

namespace kestrune::platform::linuxdesktop {

class LinuxWebViews;

class LinuxWebWindow : public WebWindow {
public:
    LinuxWebWindow(LinuxWebViews& owner, std::string name, WebWindowDelegate& delegate);
    ~LinuxWebWindow() override;

    const std::string& name() const override { return name_; }
    const WebWindowAppearance& appearance() const override { return appearance_; }
    void setAppearance(const WebWindowAppearance& appearance) override;
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override;
    double decorationHeight() const override;
    void loadURL(const std::string& url) override;
    void loadHTML(const std::string& html, const std::optional<std::string>& baseURL) override;
    std::string url() const override;
    void evaluateJavaScript(const std::string& script, std::function<void(std::optional<std::string>)> done) override;
    void findText(const std::string& text, bool forward, bool caseSensitive, bool wrap,
                  std::function<void(bool)> done) override;
    void orderFront() override;
    void orderOut() override;
    void makeKeyAndOrderFront() override;
    bool isVisible() const override;
    bool isKey() const override;

    std::uint64_t pageId() const;
    WebWindowDelegate& delegate() { return delegate_; }
    const PageTrust& trust() const { return trust_; }
    void hideForDeactivation();
    void showAfterDeactivation();
    GtkWidget* widget() const { return window_; }

private:
    // The optional html lets a request tell "no document given" from "an empty document given",
    // which a plain string could not.
    struct LoadRequest {
        std::string url;
        std::optional<std::string> html;
        std::optional<std::string> baseURL;
    };

    void issue(const LoadRequest& request);
    void applyStyle();
    void applyLevel();
    void applyThemeVariant();
    void applyBackground();
    void applyMouseThrough();
    void applyScrolling();
    void readFrameFromWindow();
    void decide(WebKitPolicyDecision* decision, const std::string& url, RequestOrigin origin, bool newWindow);

    // GLib calls plain C function pointers, so these are static and reach the window through the
    // trailing gpointer. In the handlers returning gboolean, TRUE stops further handling of the
    // signal and FALSE lets the default go on.
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer);
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer);
    static gboolean onFocusIn(GtkWidget*, GdkEventFocus*, gpointer);

    LinuxWebViews& owner_;
    std::string name_;
    // Not owned: the delegate has to stay alive as long as the window does.
    WebWindowDelegate& delegate_;
    WebWindowAppearance appearance_;
    // Starts far off any usual screen, at -15000, -15000, with a size of 640 by 480.
    Rect frame_{-15000, -15000, 640, 480};
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    PageTrust trust_;
    std::optional<std::string> hostLoad_;  // the address of a load the script asked for
    std::optional<LoadRequest> shown_;
    // Empty until a time is stored. The steady clock keeps intervals right even when the system
    // time is changed.
    std::optional<std::chrono::steady_clock::time_point> lastCrash_;
    bool loadFailed_ = false;
    bool hiddenForDeactivation_ = false;
    bool typeHintApplied_ = false;
    // Each entry holds its own reference to the decision, because WebKit lets a decision be
    // answered after the signal handler returns only if somebody keeps it alive.
    std::map<std::uint64_t, std::pair<GObjectRef<WebKitPolicyDecision>, Handle>> pendingDecisions_;
    std::uint64_t nextDecision_ = 0;
    std::function<void(bool)> findDone_;
    GObjectRef<GCancellable> cancellable_;
    std::vector<SignalConnection> signals_;
    // Lives outside the window's own storage, so a callback holding a copy or a weak pointer can
    // still test it after the window is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The bridge client is a private base, so outside code cannot use this object as one; the class
// itself can still pass itself to bridge_.
class LinuxWebViews : public WebViews, private PageBridgeClient {
public:
    LinuxWebViews(RunLoop& runLoop, const std::string& bundleIdentifier);
    ~LinuxWebViews() override;

    std::unique_ptr<WebWindow> createWindow(const std::string& name, WebWindowDelegate& delegate) override;
    void clearCaches() override;

    RunLoop& runLoop() { return runLoop_; }
    WebKitWebContext* context() const { return context_.get(); }
    PageBridgeServer& bridge() { return bridge_; }
    void forget(LinuxWebWindow& window);
    void restack();
    // Focus moved inside the desktop: windows that hide on deactivation follow the host's focus.
    void focusChanged();

private:
    bool isBridged(std::uint64_t page, const std::string& frameURL, const std::string& mainFrameURL) override;
    // The bridge calls this synchronously and replies to the page with what it returns; nullopt
    // travels as an empty list.
    std::optional<Descriptor> runHandler(std::uint64_t page, const std::string& frameURL, const std::string& name,
                                         std::optional<Descriptor> value) override;
    bool willSendRequest(std::uint64_t page, const std::string& frameURL, const std::string& url) override;
    LinuxWebWindow* windowForPage(std::uint64_t page) const;

    RunLoop& runLoop_;
    GObjectRef<WebKitWebsiteDataManager> dataManager_;
    GObjectRef<WebKitWebContext> context_;
    // Members are destroyed in reverse order, so the bridge goes before the context and the data
    // manager.
    PageBridgeServer bridge_;
    // Not owning: createWindow hands ownership to its caller. An entry must leave the list before
    // its window dies, or later lookups would follow a dangling pointer.
    std::vector<LinuxWebWindow*> windows_;
    std::vector<SignalConnection> signals_;
    Handle focusCheck_;
};

// The folder the extension loads from: the install folder when the host runs installed,
// else the build folder; nothing else is ever there.
std::string webExtensionFolder();

}  // namespace kestrune::platform::linuxdesktop
