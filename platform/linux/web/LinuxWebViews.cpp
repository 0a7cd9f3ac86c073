/*
 * Shows web pages in GTK windows and decides what those pages may do. LinuxWebViews holds the
 * shared WebKit context, the bridge to the web processes and a list of raw pointers to its
 * windows; each LinuxWebWindow wraps one GTK window with one web view and reports to its delegate.
 * Navigations wait for the delegate on a later turn of the run loop, while handler calls and
 * resource requests come in by page id and are matched to a window. A delegate may destroy the
 * window it is called for, so code that goes on after such a call tests a weak reference to alive_
 * first.
 */
#include "platform/linux/web/LinuxWebViews.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Library/Log.h"
#include "platform/linux/common/MonitorLayout.h"
#include "platform/linux/web/FrameExtents.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// The log line in onWebProcessTerminated spells out 30 seconds, so the two have to change
// together.
constexpr auto kSecondCrashWindow = std::chrono::seconds(30);
// Injected at user level, where an !important rule beats the page's own rules, even those marked
// !important.
constexpr const char* kNoScrolling =
    "html, body { overflow: hidden !important; } ::-webkit-scrollbar { display: none !important; }";

const char* terminationReason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
    }
    // Reached for a value outside the three cases, such as one that a newer WebKit might add.
    return "ended";
}

// Our own refusals end a load too; they are not failures worth a line.
bool isRefusal(const GError* error) {
    return g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

// Strings, numbers and booleans have a text, such as "42" or "true"; null, undefined and objects
// read as the empty text.
std::string textOfResult(JSCValue* value) {
    if (!jsc_value_is_string(value) && !jsc_value_is_number(value) && !jsc_value_is_boolean(value)) return {};
    gchar* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// Base "/b" and identifier "x" give "/b/kestrune/x/webkit", so programs with different identifiers
// keep their web data apart.
std::filesystem::path bundleFolder(const char* base, const std::string& bundleIdentifier) {
    return std::filesystem::path(base) / "kestrune" / bundleIdentifier / "webkit";
}

// One cached answer for every decorated window: the manager decorates them alike.
std::optional<FrameExtents>& decoratedExtents() {
    static std::optional<FrameExtents> extents;
    return extents;
}

}  // namespace

// --- LinuxWebWindow ---

LinuxWebWindow::LinuxWebWindow(LinuxWebViews& owner, std::string name, WebWindowDelegate& delegate)
    : owner_(owner),
      name_(std::move(name)),
      delegate_(delegate),
      cancellable_(GObjectRef<GCancellable>::adopt(g_cancellable_new())) {
    // The visual has to be chosen before the window is realized, and it needs an alpha channel for
    // a page without a background to show what lies behind it. Realizing early gives the window
    // its X11 window before it is shown, which the theme variant and the frame extents need.
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
        gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", owner_.context(), "settings", settings,
                                         "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);  // the view keeps it
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_realize(window_);

    // Each handler gets this as its data. The connections are collected in signals_ so that the
    // destructor can drop them before the widgets go.
    auto connect = [this](gpointer instance, const char* signal, GCallback callback) {
        signals_.emplace_back(instance, g_signal_connect(instance, signal, callback, this));
    };
    connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy));
    connect(view_, "load-changed", G_CALLBACK(onLoadChanged));
    connect(view_, "load-failed", G_CALLBACK(onLoadFailed));
    connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated));
    // Requests such as those for location or camera are refused without asking anyone; TRUE tells
    // WebKit that the request has been dealt with.
    connect(view_, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
                webkit_permission_request_deny(request);
                return TRUE;
            }));
    // No view is offered for a window that a page wants to open, so none opens.
    connect(view_, "create",
            G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }));
    connect(window_, "delete-event", G_CALLBACK(onDeleteEvent));
    connect(window_, "configure-event", G_CALLBACK(onConfigure));
    connect(window_, "focus-in-event", G_CALLBACK(onFocusIn));
    // Focus going out is handled like focus coming in: either way the owner looks again at which
    // window is active.
    connect(window_, "focus-out-event", G_CALLBACK(onFocusIn));
    // GTK sets the window's theme variant from the global setting whenever its style changes.
    signals_.emplace_back(window_,
                          g_signal_connect_after(window_, "style-updated", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                                     static_cast<LinuxWebWindow*>(self)->applyThemeVariant();
                                                 }),
                                                 this));
    // Connected to run after GTK's own map handler, so that the variant written here is the last
    // one.
    signals_.emplace_back(window_, g_signal_connect_after(window_, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                                                              static_cast<LinuxWebWindow*>(self)->applyThemeVariant();
                                                          }),
                                                          this));
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
    auto found = +[](WebKitFindController*, guint, gpointer self) {
        auto& window = *static_cast<LinuxWebWindow*>(self);
        // findDone_ is emptied before the callback runs. Each search is thus answered once, and a
        // callback that starts another search does not have its new entry wiped out.
        if (auto done = std::exchange(window.findDone_, nullptr)) done(true);
    };
    auto notFound = +[](WebKitFindController*, gpointer self) {
        auto& window = *static_cast<LinuxWebWindow*>(self);
        if (auto done = std::exchange(window.findDone_, nullptr)) done(false);
    };
    connect(finder, "found-text", G_CALLBACK(found));
    connect(finder, "failed-to-find-text", G_CALLBACK(notFound));
    setAppearance(appearance_);
    setFrame(frame_);
}

// The order matters. Cancelling first makes running JavaScript evaluations end without calling
// back, and open policy decisions are answered before their entries go. The signal handlers are
// dropped before the widget is destroyed, so destroying it cannot call into an object that is half
// gone. The owner forgets the window while the widget still exists.
LinuxWebWindow::~LinuxWebWindow() {
    g_cancellable_cancel(cancellable_.get());
    for (auto& [id, pending] : pendingDecisions_) webkit_policy_decision_ignore(pending.first.get());
    pendingDecisions_.clear();
    signals_.clear();
    owner_.forget(*this);
    gtk_widget_destroy(window_);
}

std::uint64_t LinuxWebWindow::pageId() const { return webkit_web_view_get_page_id(view_); }

// Applies the whole appearance. Level and scrolling are renewed only when they differ from the old
// values, because one restacks the windows and the other rebuilds the style sheets; until
// typeHintApplied_ is set at the end, both are applied regardless.
void LinuxWebWindow::setAppearance(const WebWindowAppearance& appearance) {
    const WebWindowAppearance old = appearance_;
    appearance_ = appearance;
    applyStyle();
    if (!typeHintApplied_ || old.level != appearance.level) applyLevel();
    gtk_widget_set_opacity(window_, std::clamp(appearance.alphaValue, 0.0, 1.0));
    applyBackground();
    applyMouseThrough();
    if (!typeHintApplied_ || old.allowsScrolling != appearance.allowsScrolling) applyScrolling();
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_auto_load_images(settings, appearance.loadsImagesAutomatically);
    gtk_window_set_title(GTK_WINDOW(window_), appearance.title.c_str());
    typeHintApplied_ = true;
}

void LinuxWebWindow::applyStyle() {
    GtkWindow* window = GTK_WINDOW(window_);
    const std::uint32_t style = appearance_.styleMask;
    const bool wasDecorated = gtk_window_get_decorated(window);
    gtk_window_set_decorated(window, (style & windowStyle::titled) != 0);
    gtk_window_set_deletable(window, (style & windowStyle::closable) != 0);
    gtk_window_set_resizable(window, (style & windowStyle::resizable) != 0);
    const GdkWindowTypeHint hint = (style & (windowStyle::utility | windowStyle::hud)) ? GDK_WINDOW_TYPE_HINT_UTILITY
                                                                                       : GDK_WINDOW_TYPE_HINT_NORMAL;
    // A changed hint needs a hide and a show to take effect. They go straight to GTK, not through
    // orderOut and orderFront, so hiddenForDeactivation_ keeps its value.
    if (gtk_window_get_type_hint(window) != hint) {
        // The manager reads the hint when the window maps.
        const bool visible = gtk_widget_get_visible(window_);
        if (visible) gtk_widget_hide(window_);
        gtk_window_set_type_hint(window, hint);
        if (visible) gtk_widget_show(window_);
    }
    applyThemeVariant();
    // The frame keeps its outer size: the content makes room for a new title bar.
    setFrame(frame_);
}

// Called again after each style update and each map, since GTK writes the same window property
// then. On a display other than X11 it does nothing. The const_cast is there because GDK declares
// the parameter as a plain char pointer.
void LinuxWebWindow::applyThemeVariant() {
    if (GdkWindow* gdkWindow = gtk_widget_get_window(window_); gdkWindow && GDK_IS_X11_WINDOW(gdkWindow))
        gdk_x11_window_set_theme_variant(gdkWindow,
                                         const_cast<char*>((appearance_.styleMask & windowStyle::hud) ? "dark" : ""));
}

// Window managers offer three layers: above for levels over 0, below for levels under 0 and the
// normal one for 0. Levels 3 and 5 share the upper layer, and restack puts 5 over 3 within it.
void LinuxWebWindow::applyLevel() {
    gtk_window_set_keep_above(GTK_WINDOW(window_), appearance_.level > 0);
    gtk_window_set_keep_below(GTK_WINDOW(window_), appearance_.level < 0);
    owner_.restack();
}

void LinuxWebWindow::applyBackground() {
    const GdkRGBA clear{0, 0, 0, 0};
    const GdkRGBA white{1, 1, 1, 1};
    // The clear colour shows the desktop through the page only together with the alpha visual and
    // the app-paintable window from the constructor.
    webkit_web_view_set_background_color(view_, appearance_.drawsBackground ? &white : &clear);
}

void LinuxWebWindow::applyMouseThrough() {
    if (appearance_.ignoresMouseEvents) {
        // With an empty input region the window receives no clicks and they reach whatever lies
        // below it. Passing a null region, as in the other branch, makes the whole window take
        // input again.
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(window_, empty);
        cairo_region_destroy(empty);
    } else {
        gtk_widget_input_shape_combine_region(window_, nullptr);
    }
}

void LinuxWebWindow::applyScrolling() {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    // All sheets are removed first, so that repeated calls do not pile up copies; any other sheet
    // added to this manager would go with them.
    webkit_user_content_manager_remove_all_style_sheets(content);
    if (appearance_.allowsScrolling) return;
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kNoScrolling, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
}

// The height that the title bar and lower border add to the content, for example 30 + 5 = 35. It
// is 0 for a window without a title bar.
double LinuxWebWindow::decorationHeight() const {
    if (!(appearance_.styleMask & windowStyle::titled) || !gtk_window_get_decorated(GTK_WINDOW(window_))) return 0;
    // The answer is shared by all windows and kept for the life of the process. A missing answer
    // is kept too, as zeros, so the wait inside frameExtents is not repeated for each window.
    auto& cached = decoratedExtents();
    if (!cached) cached = frameExtents(window_);
    if (!cached) cached = FrameExtents{};  // no manager answers: none
    return cached->top + cached->bottom;
}

// Takes the outer frame with its origin at the lower left and y growing upwards, while GTK wants
// the upper left corner and the size of the content. With y 100, height 400 and 35 pixels of
// decoration, the top edge is at 500 and the content gets 365. Width and height are at least 1,
// because GTK refuses to resize a window to nothing.
void LinuxWebWindow::setFrame(const Rect& frame) {
    frame_ = frame;
    const MonitorLayout layout = MonitorLayout::current();
    const Point root = layout.rootFromGlobal(layout.globalFromFramework({frame.x, frame.y + frame.height}));
    gtk_window_move(GTK_WINDOW(window_), int(root.x), int(root.y));
    const int width = std::max(1, int(frame.width));
    const int height = std::max(1, int(frame.height - decorationHeight()));
    // A window the user cannot resize takes the size its content asks for.
    if (appearance_.styleMask & windowStyle::resizable)
        gtk_widget_set_size_request(GTK_WIDGET(view_), -1, -1);
    else
        gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
}

// The inverse of setFrame: content 365 plus decoration 35 is 400, and a top edge at 500 puts the
// origin back at y 100. The two must treat the decoration alike, or the frame would drift with
// each move.
void LinuxWebWindow::readFrameFromWindow() {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    const double outerHeight = height + decorationHeight();
    const Point topLeft = MonitorLayout::current().frameworkFromRoot({double(x), double(y)});
    frame_ = {topLeft.x, topLeft.y - outerHeight, double(width), outerHeight};
}

// Starts a load on the host's behalf. hostLoad_ lets onDecidePolicy recognise the navigation that
// follows as the host's own, and shown_ keeps the request for a reload after a crash.
void LinuxWebWindow::issue(const LoadRequest& request) {
    hostLoad_ = request.url;
    // After a crash the request passed in is shown_ itself, so shown_ must not be cleared before
    // this point.
    shown_ = request;
    if (request.html)
        webkit_web_view_load_html(view_, request.html->c_str(), request.baseURL ? request.baseURL->c_str() : nullptr);
    else
        webkit_web_view_load_uri(view_, request.url.c_str());
}

void LinuxWebWindow::loadURL(const std::string& url) {
    // trust_ learns the address before the load starts, because the policy check and the bridge's
    // questions consult it.
    trust_.addNamedAddress(url);
    issue({url, std::nullopt, std::nullopt});
}

void LinuxWebWindow::loadHTML(const std::string& html, const std::optional<std::string>& baseURL) {
    if (baseURL)
        trust_.addNamedAddress(*baseURL);
    else
        trust_.allowBlankPage();
    // The first field becomes hostLoad_ and is compared with the address WebKit reports, so HTML
    // without a base address is expected as about:blank.
    issue({baseURL.value_or("about:blank"), html, baseURL});
}

// WebKit has no address before the first load; about:blank stands in for it, so callers do not get
// an empty text.
std::string LinuxWebWindow::url() const {
    const gchar* uri = webkit_web_view_get_uri(view_);
    return uri && *uri ? uri : "about:blank";
}

// Runs a script and passes its result on as text. A script that throws gives the empty text and a
// log line.
void LinuxWebWindow::evaluateJavaScript(const std::string& script,
                                        std::function<void(std::optional<std::string>)> done) {
    // A page waiting in runHandler has its process blocked on the answer, and WebKit's own
    // evaluation would not run until the handler returned. The bridge reaches the page inside that
    // wait.
    if (owner_.bridge().isWaiting(pageId())) {
        owner_.bridge().evaluate(pageId(), script, std::move(done));
        return;
    }
    // Everything the callback needs travels in this block, since the callback can arrive after the
    // window is destroyed.
    struct Pending {
        std::function<void(std::optional<std::string>)> done;
        std::string windowName;
    };
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), gssize(script.size()), nullptr, nullptr, cancellable_.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes the block back from WebKit and frees it on every path, including the cancelled
            // one, where done is not called.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GErrorHolder error;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out());
            if (!value) {
                // The window is gone, and with it whoever asked.
                if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
                // A result with no text form (a promise, a node) is no failure: it reads as the empty text.
                if (!g_error_matches(error.get(), WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
                    log::write("web view " + pending->windowName + ": the JavaScript threw " + error.message());
                pending->done(std::string());
                return;
            }
            std::string text = textOfResult(value);
            g_object_unref(value);
            pending->done(std::move(text));
        },
        new Pending{std::move(done), name_});
}

// Starts a search whose answer comes through the find controller's signals connected in the
// constructor.
void LinuxWebWindow::findText(const std::string& text, bool forward, bool caseSensitive, bool wrap,
                              std::function<void(bool)> done) {
    // One search at a time has a callback: an older one still waiting is told false when a new one
    // takes its place.
    if (auto previous = std::exchange(findDone_, std::move(done))) previous(false);
    guint32 options = WEBKIT_FIND_OPTIONS_NONE;
    if (!caseSensitive) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    if (!forward) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
    if (wrap) options |= WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    // G_MAXUINT puts no practical limit on the number of matches.
    webkit_find_controller_search(webkit_web_view_get_find_controller(view_), text.c_str(), options, G_MAXUINT);
}

// Shows or raises the window without giving it the keyboard focus. The hiddenForDeactivation_ mark
// is cleared, as an explicit order replaces the automatic hiding.
void LinuxWebWindow::orderFront() {
    hiddenForDeactivation_ = false;
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    if (!gtk_widget_get_visible(window_)) {
        // The frame is set once more before the window maps, so that GTK asks for the position in
        // frame_ as it shows the window.
        setFrame(frame_);
        gtk_widget_show(window_);
    } else if (GdkWindow* gdkWindow = gtk_widget_get_window(window_)) {
        gdk_window_raise(gdkWindow);
    }
    owner_.restack();
}

// Clearing the mark makes the hiding last; were it left set, the next focus check could bring the
// window back through showAfterDeactivation.
void LinuxWebWindow::orderOut() {
    hiddenForDeactivation_ = false;
    gtk_widget_hide(window_);
}

void LinuxWebWindow::makeKeyAndOrderFront() {
    hiddenForDeactivation_ = false;
    // Asks for focus on mapping. The setting stays until the next orderFront turns it off again.
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), TRUE);
    if (!gtk_widget_get_visible(window_)) setFrame(frame_);
    gtk_widget_show(window_);
    GdkWindow* gdkWindow = gtk_widget_get_window(window_);
    // Window managers compare this time with the user's last action and may refuse focus to a
    // request without one. A fresh time from the X server makes the request count as recent.
    const guint32 time =
        gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) ? gdk_x11_get_server_time(gdkWindow) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
}

bool LinuxWebWindow::isVisible() const { return gtk_widget_get_visible(window_); }

bool LinuxWebWindow::isKey() const { return gtk_window_is_active(GTK_WINDOW(window_)); }

// Only a window that is visible is marked. One that was already hidden by orderOut stays unmarked
// and does not reappear when focus returns.
void LinuxWebWindow::hideForDeactivation() {
    if (!gtk_widget_get_visible(window_)) return;
    gtk_widget_hide(window_);
    hiddenForDeactivation_ = true;
}

// Goes through orderFront, which clears the mark and leaves the focus where it is.
void LinuxWebWindow::showAfterDeactivation() {
    if (!hiddenForDeactivation_) return;
    orderFront();
}

// Puts a navigation off until the delegate has been asked. The decision is retained and stored
// under a number together with its run loop handle, so that the destructor can still answer it if
// the window goes first.
void LinuxWebWindow::decide(WebKitPolicyDecision* decision, const std::string& url, RequestOrigin origin,
                            bool newWindow) {
    const std::uint64_t id = nextDecision_++;
    auto ref = GObjectRef<WebKitPolicyDecision>::retain(decision);
    // Answered on the next turn: the script's handler runs outside WebKit's signal.
    Handle turn = owner_.runLoop().performAfterDelay(0, [this, id, url, origin, newWindow] {
        auto entry = pendingDecisions_.find(id);
        if (entry == pendingDecisions_.end()) return;
        // Erasing the entry releases this closure: copies first.
        GObjectRef<WebKitPolicyDecision> held = entry->second.first;
        const std::string target = url;
        const RequestOrigin from = origin;
        const bool opensWindow = newWindow;
        const std::string name = name_;
        pendingDecisions_.erase(entry);
        // The delegate may destroy this window. From its call onwards the closure uses its local
        // copies alone, and a window that is gone has its navigation ignored.
        const std::weak_ptr<bool> alive = alive_;
        const bool allowed = delegate_.decidePolicyForNavigation(*this, target, from);
        // The delegate is asked about new windows as well, but its consent does not open one: such
        // a request is ignored either way.
        if (allowed && opensWindow) log::write("web view " + name + ": " + target + " asks for a new window; refused");
        if (allowed && !opensWindow && !alive.expired())
            webkit_policy_decision_use(held.get());
        else
            webkit_policy_decision_ignore(held.get());
    });
    // Stored after scheduling because the handle is needed for it; the closure runs on a later
    // turn and finds the entry by then.
    pendingDecisions_.emplace(id, std::make_pair(std::move(ref), std::move(turn)));
}

gboolean LinuxWebWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
    auto& window = *static_cast<LinuxWebWindow*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // FALSE leaves a type that WebKit can display to its default handling. Any other type
        // would turn into a download and is refused here.
        if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
        log::write("web view " + window.name_ + ": a download was refused");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri ? uri : "";
    // The origin is judged by the page the window shows now, which is the one asking to navigate,
    // and not by the address it wants to go to.
    RequestOrigin origin =
        window.trust_.isScriptsPage(window.url()) ? RequestOrigin::scriptsPage : RequestOrigin::otherPage;
    // A load the host started counts as the script's own, whatever page is showing. The mark is
    // used up by the first match, so a page that later navigates to the same address is judged by
    // its own origin.
    if (window.hostLoad_ && *window.hostLoad_ == url) {
        origin = RequestOrigin::scriptsPage;
        window.hostLoad_.reset();
    }
    window.decide(decision, url, origin, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    // TRUE tells WebKit that the answer will come from us, here later, through the retained
    // decision.
    return TRUE;
}

void LinuxWebWindow::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<LinuxWebWindow*>(self);
    if (event == WEBKIT_LOAD_STARTED) window.loadFailed_ = false;
    // WebKit reports a load as finished after a failure too; loadFailed_ keeps the delegate from
    // hearing of that as a success.
    if (event == WEBKIT_LOAD_FINISHED && !window.loadFailed_) window.delegate_.didFinishLoadForMainFrame(window);
}

gboolean LinuxWebWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    auto& window = *static_cast<LinuxWebWindow*>(self);
    window.loadFailed_ = true;
    if (!isRefusal(error))
        log::write("web view " + window.name_ + ": the load of " + (uri ? uri : "") + " failed: " + error->message);
    return TRUE;  // no error page in its place
}

// Loads the last request again after the page's process ends, but not twice in short order. With
// ends at 0, 40 and 60 seconds, the one at 40 reloads since 40 is over the limit, and the one at
// 60 gives up since only 20 seconds have passed.
void LinuxWebWindow::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto& window = *static_cast<LinuxWebWindow*>(self);
    log::write("web view " + window.name_ + ": the page's process " + terminationReason(reason));
    const auto now = std::chrono::steady_clock::now();
    const bool again = window.lastCrash_ && now - *window.lastCrash_ < kSecondCrashWindow;
    window.lastCrash_ = now;
    if (again || !window.shown_) {
        if (again)
            log::write("web view " + window.name_ + ": the page died twice within 30 seconds; the window stays empty");
        // With nothing left to show, later ends do not reload either, until a new load fills
        // shown_ again.
        window.shown_.reset();
        return;
    }
    window.issue(*window.shown_);
}

gboolean LinuxWebWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto& window = *static_cast<LinuxWebWindow*>(self);
    // The delegate may destroy the window while it handles the close; hiding it afterwards is only
    // for one that still exists.
    const std::weak_ptr<bool> alive = window.alive_;
    window.delegate_.windowWillClose(window);
    if (!alive.expired()) window.orderOut();
    return TRUE;  // hidden, never destroyed by the close button
}

// Reads the new frame and reports what changed. The origin is the lower left corner, so pulling
// the lower edge down changes both y and height: with the top at 500, growing from 400 to 450
// moves y from 100 to 50, and the delegate hears of a move and a resize.
gboolean LinuxWebWindow::onConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    auto& window = *static_cast<LinuxWebWindow*>(self);
    // While the window is hidden, frame_ holds the place where it is to appear and must not be
    // overwritten by what GTK reports.
    if (!gtk_widget_get_visible(window.window_)) return FALSE;
    const Rect old = window.frame_;
    window.readFrameFromWindow();
    const Rect now = window.frame_;
    const std::weak_ptr<bool> alive = window.alive_;
    if (old.x != now.x || old.y != now.y) window.delegate_.windowDidMove(window);
    if (alive.expired()) return FALSE;
    if (old.width != now.width || old.height != now.height) window.delegate_.windowDidResize(window);
    return FALSE;
}

gboolean LinuxWebWindow::onFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
    static_cast<LinuxWebWindow*>(self)->owner_.focusChanged();
    return FALSE;
}

// --- LinuxWebViews ---

LinuxWebViews::LinuxWebViews(RunLoop& runLoop, const std::string& bundleIdentifier)
    : runLoop_(runLoop), bridge_(*this) {
    // Website data and cache get separate folders below the user's data and cache directories.
    const std::string data = bundleFolder(g_get_user_data_dir(), bundleIdentifier).string();
    const std::string cache = bundleFolder(g_get_user_cache_dir(), bundleIdentifier).string();
    dataManager_ = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // A page whose certificate does not check out fails to load instead of being shown.
    webkit_website_data_manager_set_tls_errors_policy(dataManager_.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    context_ =
        GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(dataManager_.get()));
    const std::string extensions = webExtensionFolder();
    const bool extensionFound =
        std::filesystem::exists(std::filesystem::path(extensions) / "libkestrune-web-extension.so");
    if (!extensionFound)
        log::write("Web view bridge: the web-process extension is missing from " + extensions +
                   "; pages lack Kestrune");
    // A bridge that did not start has said so; its pages go without the extension.
    if (bridge_.isRunning() && extensionFound) {
        // The signal comes when WebKit is about to start a web process. The extension learns there
        // where the host's bridge listens and which token to register with, so the handler has to
        // be connected before the first window is made.
        signals_.emplace_back(
            context_.get(),
            g_signal_connect(
                context_.get(), "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* context, gpointer self) {
                    auto& views = *static_cast<LinuxWebViews*>(self);
                    webkit_web_context_set_web_extensions_directory(context, webExtensionFolder().c_str());
                    webkit_web_context_set_web_extensions_initialization_user_data(
                        context,
                        g_variant_new("(ss)", views.bridge_.clientAddress().c_str(), views.bridge_.token().c_str()));
                }),
                this));
    }
    // Stops a download whatever started it, in addition to the check of the response type in
    // onDecidePolicy.
    signals_.emplace_back(context_.get(),
                          g_signal_connect(context_.get(), "download-started",
                                           G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                                               log::write("web view: a download was refused; nothing is saved");
                                               webkit_download_cancel(download);
                                           }),
                                           nullptr));
}

LinuxWebViews::~LinuxWebViews() { signals_.clear(); }

// The caller owns the window and windows_ keeps only a pointer, which the window's destructor
// removes through forget. This object therefore has to outlive its windows. During its own
// construction the window is not yet in the list, so restack passes over it.
std::unique_ptr<WebWindow> LinuxWebViews::createWindow(const std::string& name, WebWindowDelegate& delegate) {
    auto window = std::make_unique<LinuxWebWindow>(*this, name, delegate);
    windows_.push_back(window.get());
    return window;
}

void LinuxWebViews::clearCaches() {
    // The time span 0 covers entries of any age. Only the two caches are named, so cookies and
    // stored site data stay, and the clearing goes on in the background without a report.
    webkit_website_data_manager_clear(
        dataManager_.get(), WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE),
        0, nullptr, nullptr, nullptr);
}

void LinuxWebViews::forget(LinuxWebWindow& window) { std::erase(windows_, &window); }

void LinuxWebViews::restack() {
    // Within one layer the host's windows stack by level, the highest on top.
    std::vector<LinuxWebWindow*> visible;
    for (LinuxWebWindow* window : windows_)
        if (window->isVisible()) visible.push_back(window);
    // Sorted from low to high, as each raise below puts its window over the earlier ones: levels
    // 0, 5 and 3 are raised as 0, 3, 5. Windows of equal level keep the order in which they were
    // created.
    std::stable_sort(visible.begin(), visible.end(), [](const LinuxWebWindow* a, const LinuxWebWindow* b) {
        return a->appearance().level < b->appearance().level;
    });
    // When all visible windows share one level nothing is raised, which leaves the order the user
    // has made by clicking. With no visible window the loop does not run and front() is not
    // reached.
    bool mixed = false;
    for (const LinuxWebWindow* window : visible)
        mixed = mixed || window->appearance().level != visible.front()->appearance().level;
    if (!mixed) return;
    for (LinuxWebWindow* window : visible)
        if (GdkWindow* gdkWindow = gtk_widget_get_window(window->widget())) gdk_window_raise(gdkWindow);
}

// Each call replaces the handle of the check before it, so a burst of focus events leads to one
// look, 50 milliseconds after the last of them.
void LinuxWebViews::focusChanged() {
    // Focus moving between two host windows passes through "none"; look once it has settled.
    focusCheck_ = runLoop_.performAfterDelay(0.05, [this] {
        const bool hostFocused =
            std::any_of(windows_.begin(), windows_.end(), [](const LinuxWebWindow* window) { return window->isKey(); });
        // Walks over a copy, so a change to windows_ while windows are shown or hidden does not
        // disturb the loop.
        for (LinuxWebWindow* window : std::vector<LinuxWebWindow*>(windows_)) {
            if (hostFocused)
                window->showAfterDeactivation();
            else if (window->appearance().hidesOnDeactivate)
                window->hideForDeactivation();
        }
    });
}

// Returns null for a page without a window, such as one whose window has just been destroyed. The
// callers take that as a refusal: not bridged, no answer, request cancelled.
LinuxWebWindow* LinuxWebViews::windowForPage(std::uint64_t page) const {
    for (LinuxWebWindow* window : windows_)
        if (window->pageId() == page) return window;
    return nullptr;
}

bool LinuxWebViews::isBridged(std::uint64_t page, const std::string& frameURL, const std::string& mainFrameURL) {
    LinuxWebWindow* window = windowForPage(page);
    return window && window->trust().isScriptsFrame(frameURL, mainFrameURL);
}

std::optional<Descriptor> LinuxWebViews::runHandler(std::uint64_t page, const std::string& frameURL,
                                                    const std::string& name, std::optional<Descriptor> value) {
    LinuxWebWindow* window = windowForPage(page);
    if (!window) return std::nullopt;
    // The page's process is not trusted: the frame is checked against what this process shows.
    if (!window->trust().isScriptsFrame(frameURL, window->url())) {
        log::write("web view " + window->name() + ": runHandler from " + frameURL +
                   ", which is not the script's page; refused");
        return std::nullopt;
    }
    // The value is handed over by move and the delegate's answer goes back to the page unchanged.
    return window->delegate().runHandlerFromPage(*window, name, std::move(value));
}

// Returning true cancels the request, so a page that belongs to no window loads nothing.
bool LinuxWebViews::willSendRequest(std::uint64_t page, const std::string& frameURL, const std::string& url) {
    LinuxWebWindow* window = windowForPage(page);
    if (!window) return true;
    const RequestOrigin origin =
        window->trust().isScriptsFrame(frameURL, window->url()) ? RequestOrigin::scriptsPage : RequestOrigin::otherPage;
    return window->delegate().willSendRequest(*window, url, origin);
}

// Picks the installed or the build folder by where the running executable lies.
std::string webExtensionFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path prefix(KESTRUNE_INSTALL_PREFIX);
    // Joining an empty name adds a closing slash, so with the prefix "/opt/app" the executable
    // "/opt/app2/bin/x" does not count as installed. If the link cannot be read, the build folder
    // is used.
    const bool installed = !error && executable.string().starts_with((prefix / "").string());
    return installed ? KESTRUNE_WEB_EXTENSION_INSTALL_DIR : KESTRUNE_WEB_EXTENSION_BUILD_DIR;
}

}  // namespace kestrune::platform::linuxdesktop
