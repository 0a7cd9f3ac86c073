#pragma once
// Windows that show web content, each holding one web view, and the bridge
// between their pages and the host. The host owns its windows (destroying one
// removes it); a backend reports what happens in a window to the window's
// delegate, always on the main thread.
//
// Frames are in framework coordinates (Geometry.h): the outer frame, title bar
// included.
//
// Pages are bridged only when they are the script's own: a file: page, HTML
// loaded without a base address or with a file: one, or an http(s) page of an
// origin that a loadURL or a base address of loadHTML named for this window; a
// subframe only when it shares its main frame's origin. Bridged pages find the
// object `Kestrune` with the one method `runHandler`; the backend checks the
// calling page again on every call, whatever the page's process claims.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Library/value/Descriptor.h"
#include "platform/api/Geometry.h"

namespace kestrune::platform {

// Style mask bits.
namespace windowStyle {
inline constexpr std::uint32_t titled = 1;
inline constexpr std::uint32_t closable = 2;
inline constexpr std::uint32_t resizable = 8;
inline constexpr std::uint32_t utility = 16;
inline constexpr std::uint32_t hud = 8192;
}  // namespace windowStyle

// Window levels; a desktop backend stacks the host's windows of one layer by
// level.
namespace windowLevel {
inline constexpr std::int32_t normal = 0;
inline constexpr std::int32_t floating = 3;
inline constexpr std::int32_t status = 25;
inline constexpr std::int32_t desktopIcon = -2147483603;
inline constexpr std::int32_t desktop = -2147483623;
}  // namespace windowLevel

// Everything about a window and its web view that the host sets and the backend
// shows (or, for what has no effect on a desktop, keeps and reports).
struct WebWindowAppearance {
    std::uint32_t styleMask = 0;
    std::int32_t level = windowLevel::normal;
    bool hasShadow = true;
    double alphaValue = 1.0;
    bool opaque = true;
    bool drawsBackground = true;
    bool ignoresMouseEvents = false;
    bool hidesOnDeactivate = false;
    bool canHide = true;
    bool shouldCloseWithWindow = false;
    bool allowsScrolling = true;
    bool loadsImagesAutomatically = true;
    bool pluginsEnabled = true;
    bool javaEnabled = true;
    bool allowsAnimatedImages = true;
    bool allowsAnimatedImageLooping = true;
    std::string title;
    std::string representedFilename;
    std::string representedURL;
    friend bool operator==(const WebWindowAppearance&, const WebWindowAppearance&) = default;
};

class WebWindow;

// How a page asks for something that is not its own content.
enum class RequestOrigin {
    scriptsPage,  // a bridged page (see above)
    otherPage,    // a page the user or a redirect brought elsewhere
};

class WebWindowDelegate {
public:
    virtual ~WebWindowDelegate();
    // A navigation (of the main frame, a subframe or into a new window) is about
    // to go to url; false refuses it. New windows are refused afterwards in any
    // case.
    virtual bool decidePolicyForNavigation(WebWindow& window, const std::string& url, RequestOrigin origin) = 0;
    // A subresource is about to load; true when the host took the URL over and it
    // must not load. Backends ask only for URLs of the host's prefixes
    // (kestrune:, ktrn:, rawktrn:, findtext:, file:); every other load goes ahead
    // without asking.
    virtual bool willSendRequest(WebWindow& window, const std::string& url, RequestOrigin origin) = 0;
    // The main frame finished loading (a failed load reports nothing).
    virtual void didFinishLoadForMainFrame(WebWindow& window) = 0;
    // Kestrune.runHandler(name, value) from a bridged page; the answer goes back
    // to the page. The delegate may delete the window from inside.
    virtual std::optional<Descriptor> runHandlerFromPage(WebWindow& window, const std::string& name,
                                                         std::optional<Descriptor> value) = 0;
    // The user closed the window (it is hidden, not destroyed), moved it or
    // resized it.
    virtual void windowWillClose(WebWindow& window) = 0;
    virtual void windowDidMove(WebWindow& window) = 0;
    virtual void windowDidResize(WebWindow& window) = 0;
};

class WebWindow {
public:
    virtual ~WebWindow();

    virtual const std::string& name() const = 0;

    virtual const WebWindowAppearance& appearance() const = 0;
    virtual void setAppearance(const WebWindowAppearance& appearance) = 0;

    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    // Frame height minus content height for the current style mask (the title
    // bar).
    virtual double decorationHeight() const = 0;

    // Loads a URL as written, or HTML with a base address (none: about:blank).
    virtual void loadURL(const std::string& url) = 0;
    virtual void loadHTML(const std::string& html, const std::optional<std::string>& baseURL) = 0;
    // The main frame's address, "about:blank" for HTML without a base.
    virtual std::string url() const = 0;

    // Runs the script in the main frame's page. done gets a string, number or
    // boolean result in JavaScript's text form, the empty text for any other
    // result or an exception (logged), and nothing when the page could not run
    // it. done may run before this returns.
    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(std::optional<std::string>)> done) = 0;
    // Searches the page's text and selects the match; done gets whether one was
    // found.
    virtual void findText(const std::string& text, bool forward, bool caseSensitive, bool wrap,
                          std::function<void(bool)> done) = 0;

    // Shown without taking the focus, hidden, or shown and focused.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKey() const = 0;
};

class WebViews {
public:
    virtual ~WebViews();
    // A hidden window of 640 x 480 points at (-15000, -15000), borderless, with
    // an empty page.
    virtual std::unique_ptr<WebWindow> createWindow(const std::string& name, WebWindowDelegate& delegate) = 0;
    // Clears the memory and disk caches the web views share.
    virtual void clearCaches() = 0;
};

}  // namespace kestrune::platform
