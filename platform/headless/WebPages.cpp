/*
 * Simulates web pages by searching HTML as plain text and running its inline scripts in a
 * JavaScriptCore context. A load waits in startLoad for the run loop, asks the delegate, and then
 * commitLoad builds a Page, swaps it in, runs its scripts and reports the finish. The window holds
 * the current Page; replaced ones go to HeadlessWebViews, which keeps them until no call runs in
 * them. Scripts and delegate calls can delete the window or replace its page, so the order of
 * steps around them matters.
 */
#include "platform/headless/WebPages.h"

#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <algorithm>
#include <utility>

#include "Library/Log.h"
#include "engine/javascript/JsText.h"
#include "engine/javascript/PageBridge.h"

namespace kestrune::platform::headless {

namespace {

constexpr auto kSecondCrashWindow = std::chrono::seconds(30);

// Changes ASCII letters only and keeps the length, so a position found in the lowered copy is also
// right in the original text. nextElement and visibleText depend on this.
std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
}

// The text between the first <tag ...> and its </tag>, searched without regard
// to case, from position from; the position after the closing tag goes to next.
struct Element {
    // Lowercase and without the final '>', so attributes can be looked for in one case; content
    // keeps the case of the original.
    std::string openTag;
    std::string content;
    std::size_t next = std::string::npos;
};

// For "<title>Hi</title>" start is 0, openEnd 6, end 9 and closeEnd 16: content is the 2
// characters from 7, and next is 17. The search text has no '>', so a tag with attributes matches
// too. An element that is never closed counts as none.
std::optional<Element> nextElement(const std::string& html, const std::string& loweredHTML, std::string_view tag,
                                   std::size_t from) {
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag);
    const std::size_t start = loweredHTML.find(open, from);
    if (start == std::string::npos) return std::nullopt;
    const std::size_t openEnd = loweredHTML.find('>', start);
    if (openEnd == std::string::npos) return std::nullopt;
    const std::size_t end = loweredHTML.find(close, openEnd);
    if (end == std::string::npos) return std::nullopt;
    const std::size_t closeEnd = loweredHTML.find('>', end);
    return Element{loweredHTML.substr(start, openEnd - start), html.substr(openEnd + 1, end - openEnd - 1),
                   closeEnd == std::string::npos ? html.size() : closeEnd + 1};
}

std::string titleOf(const std::string& html) {
    const auto title = nextElement(html, lowered(html), "title", 0);
    return title ? title->content : std::string();
}

// Scripts are returned in page order. One whose opening tag contains "src" is left out, and
// nothing is fetched for it.
std::vector<std::string> inlineScripts(const std::string& html) {
    const std::string loweredHTML = lowered(html);
    std::vector<std::string> scripts;
    for (auto script = nextElement(html, loweredHTML, "script", 0); script;
         script = nextElement(html, loweredHTML, "script", script->next))
        if (script->openTag.find("src") == std::string::npos) scripts.push_back(script->content);
    return scripts;
}

// The page's text as a reader sees it: markup, scripts and styles left out.
std::string visibleText(const std::string& html) {
    std::string text;
    const std::string loweredHTML = lowered(html);
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            text += html[i++];
            continue;
        }
        for (std::string_view hidden : {"script", "style", "title"}) {
            // i is below the size here, so i + 1 is at most the size and compare cannot throw,
            // even for a '<' that ends the text.
            if (loweredHTML.compare(i + 1, hidden.size(), hidden) != 0) continue;
            // Jumps to the closing tag, which the code below then skips like any other: in
            // "x<script>1</script>y" i goes from 1 to 10, then to 19, leaving "xy". Without a
            // closing tag only the opening one is dropped and the content counts as text.
            const std::size_t close = loweredHTML.find("</" + std::string(hidden), i);
            if (close != std::string::npos) i = close;
            break;
        }
        const std::size_t end = html.find('>', i);
        // A '<' with no '>' after it drops the rest of the page.
        i = end == std::string::npos ? html.size() : end + 1;
    }
    return text;
}

std::optional<std::string> readFileURL(const std::string& url, std::string& error) {
    GError* gerror = nullptr;
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, &gerror);
    gchar* contents = nullptr;
    gsize length = 0;
    // If the URL gives no path, the read is not tried, so gerror is set by one call at most. The
    // length is passed on so that zero bytes in the file survive.
    if (path && g_file_get_contents(path, &contents, &length, &gerror)) {
        std::string text(contents, length);
        g_free(contents);
        g_free(path);
        return text;
    }
    error = gerror ? gerror->message : "unreadable";
    g_clear_error(&gerror);
    g_free(path);
    return std::nullopt;
}

// The prefix must be given in lowercase; "FILE:" then matches "file:". A text shorter than the
// prefix does not match.
bool hasPrefix(const std::string& text, std::string_view prefix) {
    return lowered(text.substr(0, prefix.size())) == prefix;
}

// Makes a plain object with one property and puts it in place of any global of that name. A script
// that assigns location.href only changes this object; no load starts.
void setGlobalObject(JSContextRef ctx, const char* name, const char* property, const std::string& value) {
    JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
    js::JsString propertyName(property);
    JSObjectSetProperty(ctx, object, propertyName.get(), js::makeString(ctx, value), kJSPropertyAttributeNone, nullptr);
    js::JsString objectName(name);
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), objectName.get(), object, kJSPropertyAttributeNone,
                        nullptr);
}

}  // namespace

// Owns one reference to its JavaScript context, released in the destructor; a copy would release
// it twice, so copying is off.
struct Page {
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    js::RunHandler runHandler;
    HeadlessWebWindow* window = nullptr;  // null once the window let the page go
    std::string url;
    std::string html;
    bool bridged = false;
    int busy = 0;  // calls into the page that have not returned

    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { JSGlobalContextRelease(ctx); }
};

namespace {

// One call into a page: the page stays alive while JavaScript runs in it, and
// pages let go in the meantime are released once no call runs in them.
class PageEntry {
public:
    PageEntry(HeadlessWebViews& owner, std::shared_ptr<Page> page) : owner_(owner), page_(std::move(page)) {
        ++page_->busy;
    }
    // The count must fall before the sweep, or this page would still look busy and stay retired.
    // Calls can nest: when busy goes from 2 to 1 the page waits for the outer call to return.
    ~PageEntry() {
        --page_->busy;
        page_.reset();
        owner_.releaseIdlePages();
    }
    PageEntry(const PageEntry&) = delete;
    PageEntry& operator=(const PageEntry&) = delete;

private:
    HeadlessWebViews& owner_;
    std::shared_ptr<Page> page_;
};

std::string evaluateInPage(HeadlessWebViews& owner, std::shared_ptr<Page> page, const std::string& script,
                           const std::string& windowName) {
    std::string exception;
    std::string text;
    {
        // The inner scope ends the entry before the log line below, so idle pages are swept as
        // soon as the script returns.
        PageEntry entry(owner, page);
        text = js::evaluateForText(page->ctx, script, exception);
    }
    if (!exception.empty()) log::write("web view " + windowName + ": the JavaScript threw " + exception);
    return text;
}

}  // namespace

// --- HeadlessWebWindow ---

HeadlessWebWindow::HeadlessWebWindow(HeadlessWebViews& owner, std::string name, WebWindowDelegate& delegate)
    : owner_(owner), name_(std::move(name)), delegate_(delegate) {
    // Commits a blank page at once, so that page_ is set from here on and the other methods can
    // use it unchecked. Clearing shown_ afterwards means a crash before the first load has nothing
    // to reload.
    commitLoad({"about:blank", std::string()}, false);
    shown_.reset();
}

HeadlessWebWindow::~HeadlessWebWindow() {
    // Cutting the link first makes a bridge call from a script still running in the page be
    // refused instead of reaching a deleted window. Retiring then keeps the page alive until that
    // script returns.
    page_->window = nullptr;
    owner_.retire(std::move(page_));
    owner_.forget(*this);
    owner_.releaseIdlePages();
}

void HeadlessWebWindow::setAppearance(const WebWindowAppearance& appearance) { appearance_ = appearance; }

double HeadlessWebWindow::decorationHeight() const {
    return (appearance_.styleMask & windowStyle::titled) ? titleBarHeight : 0;
}

void HeadlessWebWindow::loadURL(const std::string& url) {
    // The address is named before the load starts, as commitLoad asks trust_ whether the page gets
    // the bridge.
    trust_.addNamedAddress(url);
    startLoad({url, std::nullopt}, RequestOrigin::scriptsPage);
}

void HeadlessWebWindow::loadHTML(const std::string& html, const std::optional<std::string>& baseURL) {
    if (baseURL)
        trust_.addNamedAddress(*baseURL);
    else
        trust_.allowBlankPage();
    startLoad({baseURL.value_or("about:blank"), html}, RequestOrigin::scriptsPage);
}

// Judged by the page shown now, not by the address it asks for.
RequestOrigin HeadlessWebWindow::currentOrigin() const {
    return page_->bridged ? RequestOrigin::scriptsPage : RequestOrigin::otherPage;
}

// Each load has its own entry in pendingLoads_, so a later load does not cancel an earlier one
// still waiting.
void HeadlessWebWindow::startLoad(LoadRequest request, RequestOrigin origin) {
    const std::uint64_t id = nextLoad_++;
    pendingLoads_[id] = owner_.runLoop().performAfterDelay(0, [this, id, request = std::move(request), origin] {
        const LoadRequest load = request;  // erasing the entry releases this closure
        pendingLoads_.erase(id);
        // Taken before the delegate is asked, since its answer may come with the window deleted. A
        // refusal leaves the current page as it was.
        const std::weak_ptr<bool> alive = alive_;
        if (!delegate_.decidePolicyForNavigation(*this, load.url, origin)) return;
        if (!alive.expired()) commitLoad(load, true);
    });
}

void HeadlessWebWindow::commitLoad(const LoadRequest& request, bool announce) {
    std::string html;
    // Given HTML wins over the address. Only file: addresses are read; any other, such as an http
    // one, commits an empty page under that address.
    if (request.html) {
        html = *request.html;
    } else if (hasPrefix(request.url, "file:")) {
        std::string error;
        const auto contents = readFileURL(request.url, error);
        // Returns before anything is replaced: the old page, url_ and shown_ stay, and the
        // delegate hears of no finish.
        if (!contents) {
            log::write("web view " + name_ + ": the load of " + request.url + " failed: " + error);
            return;
        }
        html = *contents;
    }
    auto page = std::make_shared<Page>();
    page->window = this;
    page->url = request.url;
    page->html = html;
    page->bridged = trust_.isScriptsPage(request.url);
    setGlobalObject(page->ctx, "document", "title", titleOf(html));
    setGlobalObject(page->ctx, "location", "href", request.url);
    // The closure is stored in the page itself, so a shared_ptr here would form a cycle and the
    // page would never be freed.
    Page* raw = page.get();
    page->runHandler = [raw](JSContextRef, const std::string& handler,
                             std::optional<Descriptor> value) -> std::optional<Descriptor> {
        HeadlessWebWindow* window = raw->window;
        // The page's own claim is not trusted: the window checks the page again on
        // every call.
        if (!window || !window->trust_.isScriptsPage(raw->url)) {
            log::write("web view: runHandler from " + raw->url + ", which is not the script's page; refused");
            return std::nullopt;
        }
        return window->delegate_.runHandlerFromPage(*window, handler, std::move(value));
    };
    if (page->bridged) js::installPageKestruneObject(page->ctx, page->runHandler);

    // page_ is null only during construction. The old page may still have a call running in it, so
    // it is retired and swept instead of simply dropped.
    if (page_) page_->window = nullptr;
    owner_.retire(std::exchange(page_, page));
    owner_.releaseIdlePages();
    // Set before the scripts run, so a handler they call already sees the new address.
    url_ = request.url;
    shown_ = request;
    findPosition_ = 0;

    // Copies for the loop below, where a script may delete the window and its members with it.
    const std::weak_ptr<bool> alive = alive_;
    HeadlessWebViews& owner = owner_;
    const std::string name = name_;
    for (const std::string& script : inlineScripts(html)) {
        evaluateInPage(owner, page, script, name);
        // alive is tested first, as page_ cannot be read once the window is gone. If another page
        // took this one's place, the remaining scripts are skipped and no finish is reported for
        // it.
        if (alive.expired() || page_ != page) return;
    }
    if (announce) delegate_.didFinishLoadForMainFrame(*this);
}

void HeadlessWebWindow::evaluateJavaScript(const std::string& script,
                                           std::function<void(std::optional<std::string>)> done) {
    // The window may be deleted by a handler the script calls: only locals after
    // this.
    std::string text = evaluateInPage(owner_, page_, script, name_);
    // done runs before this method returns and is given a string even when the script threw; the
    // exception itself goes to the log.
    done(std::move(text));
}

std::string HeadlessWebWindow::pageText() const { return visibleText(page_->html); }

// findPosition_ carries the search from call to call until a new page resets it. In "abcabc",
// looking forward for "abc" matches at 0 and stores 1, then matches at 3 and stores 4; the third
// call finds nothing, or 0 again with wrap. An empty text never matches.
void HeadlessWebWindow::findText(const std::string& text, bool forward, bool caseSensitive, bool wrap,
                                 std::function<void(bool)> done) {
    const std::string haystack = caseSensitive ? pageText() : lowered(pageText());
    const std::string needle = caseSensitive ? text : lowered(text);
    std::size_t match = std::string::npos;
    if (!needle.empty()) {
        if (forward) {
            match = haystack.find(needle, std::min(findPosition_, haystack.size()));
            if (match == std::string::npos && wrap) match = haystack.find(needle);
        } else {
            // At 0 the subtraction would overflow to the largest value and search from the end,
            // wrapping even when wrap is false.
            if (findPosition_ > 0) match = haystack.rfind(needle, findPosition_ - 1);
            if (match == std::string::npos && wrap) match = haystack.rfind(needle);
        }
    }
    // Forward steps one past the start of the match, so overlapping matches are found; backward
    // keeps the start, as its search subtracts one. A miss leaves the position alone.
    if (match != std::string::npos) findPosition_ = forward ? match + 1 : match;
    done(match != std::string::npos);
}

void HeadlessWebWindow::orderFront() {
    visible_ = true;
    hiddenForDeactivation_ = false;
}

// Clearing hiddenForDeactivation_ keeps a window that was ordered out from reappearing when a host
// window next gets the focus.
void HeadlessWebWindow::orderOut() {
    visible_ = false;
    key_ = false;
    hiddenForDeactivation_ = false;
}

void HeadlessWebWindow::makeKeyAndOrderFront() {
    visible_ = true;
    hiddenForDeactivation_ = false;
    // Gives this window the key state and takes it from the others, which is why key_ is not set
    // here.
    owner_.hostWindowFocused(*this);
}

// The address is not added to trust_, so following a link does not by itself make the target the
// script's page.
void HeadlessWebWindow::followLink(const std::string& url) { startLoad({url, std::nullopt}, currentOrigin()); }

// The delegate is asked only about host scheme addresses. It returns true to cancel, hence the
// negation.
bool HeadlessWebWindow::loadResource(const std::string& url) {
    if (!isHostSchemeURL(url)) return true;
    return !delegate_.willSendRequest(*this, url, currentOrigin());
}

void HeadlessWebWindow::userSetFrame(const Rect& frame) {
    const Rect old = frame_;
    // Stored before the events, so a delegate that reads frame() gets the new one. A change of x
    // alone raises only windowDidMove; setFrame raises neither event.
    frame_ = frame;
    const std::weak_ptr<bool> alive = alive_;
    if (old.x != frame.x || old.y != frame.y) delegate_.windowDidMove(*this);
    if (alive.expired()) return;
    if (old.width != frame.width || old.height != frame.height) delegate_.windowDidResize(*this);
}

void HeadlessWebWindow::userClose() {
    const std::weak_ptr<bool> alive = alive_;
    // Called while the window is still shown. If the delegate does not delete it, the window is
    // only hidden and can be shown again.
    delegate_.windowWillClose(*this);
    if (!alive.expired()) orderOut();
}

void HeadlessWebWindow::userFocus() { makeKeyAndOrderFront(); }

void HeadlessWebWindow::crashPage() {
    const auto now = std::chrono::steady_clock::now();
    log::write("web view " + name_ + ": the page's process ended (crashed)");
    // Compares with the previous crash only: after one at 0 seconds, a crash at 20 leaves the
    // window empty, while one at exactly 30 reloads.
    const bool again = lastCrash_ && now - *lastCrash_ < kSecondCrashWindow;
    lastCrash_ = now;
    // Copied now because the blank page committed below overwrites shown_.
    const std::optional<LoadRequest> shown = shown_;
    page_->window = nullptr;
    commitLoad({"about:blank", std::string()}, false);
    if (again || !shown) {
        if (again) log::write("web view " + name_ + ": the page died twice within 30 seconds; the window stays empty");
        shown_.reset();
        return;
    }
    const std::uint64_t id = nextLoad_++;
    // Unlike startLoad, the reload does not ask the delegate for a decision, but it does report
    // the finish. A file is read again; given HTML is reused.
    pendingLoads_[id] = owner_.runLoop().performAfterDelay(0, [this, id, shown] {
        const LoadRequest load = *shown;
        pendingLoads_.erase(id);
        commitLoad(load, true);
    });
}

void HeadlessWebWindow::hideForDeactivation() {
    // A window already out of sight is not marked, so the next focus does not bring it up.
    if (!visible_) return;
    visible_ = false;
    hiddenForDeactivation_ = true;
}

// --- HeadlessWebViews ---

HeadlessWebViews::HeadlessWebViews(RunLoop& runLoop) : runLoop_(runLoop) {}

HeadlessWebViews::~HeadlessWebViews() = default;

std::unique_ptr<WebWindow> HeadlessWebViews::createWindow(const std::string& name, WebWindowDelegate& delegate) {
    auto window = std::make_unique<HeadlessWebWindow>(*this, name, delegate);
    // The caller owns the window and this list only points to it. The window's destructor removes
    // the entry through owner_, so this object must outlive its windows.
    windows_.push_back(window.get());
    return window;
}

// Names need not be unique; the window created first is returned.
HeadlessWebWindow* HeadlessWebViews::windowNamed(const std::string& name) const {
    for (HeadlessWebWindow* window : windows_)
        if (window->name() == name) return window;
    return nullptr;
}

void HeadlessWebViews::focusOtherApplication() {
    for (HeadlessWebWindow* window : windows_) {
        window->setKey(false);
        if (window->appearance().hidesOnDeactivate) window->hideForDeactivation();
    }
}

void HeadlessWebViews::hostWindowFocused(HeadlessWebWindow& focused) {
    for (HeadlessWebWindow* window : windows_) {
        window->setKey(window == &focused);
        // orderFront clears the mark and takes no focus, so this does not call back into the loop.
        if (window->isHiddenForDeactivation()) window->orderFront();
    }
}

void HeadlessWebViews::retire(std::shared_ptr<Page> page) {
    // Null is accepted because a window's first commit has no earlier page to hand over.
    if (page) retired_.push_back(std::move(page));
}

void HeadlessWebViews::releaseIdlePages() {
    // Drops only this list's reference; a page that someone else still holds lives on until that
    // one is gone.
    std::erase_if(retired_, [](const std::shared_ptr<Page>& page) { return page->busy == 0; });
}

void HeadlessWebViews::forget(HeadlessWebWindow& window) { std::erase(windows_, &window); }

}  // namespace kestrune::platform::headless
