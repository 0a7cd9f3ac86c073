// Web view windows described by records: the named-window registry, creating
// windows, and applying a record's fields in their fixed order.
#include <array>
#include <string_view>

#include "Library/Log.h"
#include "Library/text/CaseMapping.h"
#include "Library/text/PathUtilities.h"
#include "Library/text/URLParser.h"
#include "Library/value/CollectionUtilities.h"
#include "app/core/TarnwickAppDelegate.h"
#include "app/webview/WebViewEvents.h"
#include "app/webview/WindowPlacement.h"
#include "app/webview/WindowRecord.h"
#include "platform/api/Platform.h"

#include <glib.h>

namespace kestrune {

namespace {

using webview::WindowRecord;
namespace style = platform::windowStyle;

// A whole lowercased word must equal the name. "borderless" has no bits, so it adds nothing beside
// other names: with "titled" the mask is just titled.
struct StyleName {
    std::string_view name;
    std::uint32_t bits;
};
constexpr std::uint32_t kDefaultStyleMask = style::titled | style::closable | style::resizable | style::utility;
constexpr std::array kStyleNames{
    StyleName{"borderless", 0},
    StyleName{"titled", style::titled},
    StyleName{"closable", style::closable},
    StyleName{"resizable", style::resizable},
    StyleName{"utility", style::utility},
    StyleName{"hud", style::hud},
    StyleName{"default", kDefaultStyleMask},
};

// Matched by prefix, in this order: "desktopicon" before "desktop".
struct LevelName {
    // The lowercased text need only start with this, so "FloatingPanel" gives the floating level.
    std::string_view prefix;
    std::int32_t level;
};
constexpr std::array kLevelNames{
    LevelName{"status", platform::windowLevel::status},   LevelName{"floating", platform::windowLevel::floating},
    LevelName{"normal", platform::windowLevel::normal},   LevelName{"desktopicon", platform::windowLevel::desktopIcon},
    LevelName{"desktop", platform::windowLevel::desktop},
};

// "level": a name (plus "levelplus") or exactly a number; nothing changes for
// anything else.
std::optional<std::int32_t> levelFromRecord(const WindowRecord& record) {
    // An empty result stands for both a missing and an unusable level. "levelplus" counts only
    // beside a name: "status" with a levelplus of 2 gives the status level plus 2, while a number
    // is taken as it is.
    const Value* level = record.find("level");
    if (!level) return std::nullopt;
    if (const Number* number = level->number()) return number->asInt32();
    if (const std::string* name = level->text()) {
        const std::string lowered = lowercased(*name);
        for (const LevelName& each : kLevelNames)
            if (lowered.starts_with(each.prefix)) {
                // Wraps as the platform's integer arithmetic does, without overflowing.
                return std::int32_t(std::uint32_t(each.level) + std::uint32_t(record.integer("levelplus").value_or(0)));
            }
        log::write("Web view window: no level is named \"" + *name + "\"; unchanged");
        return std::nullopt;
    }
    log::write("Web view window: \"level\" wants a name or a number; unchanged");
    return std::nullopt;
}

// A field the record lacks keeps its present value, so a later record can change one setting
// alone.
void applyFlag(const WindowRecord& record, std::string_view key, bool& field) {
    if (auto on = record.flag(key)) field = *on;
}

// Rows 1 to 17: the window's look and the web view's preferences.
void applyAppearance(const WindowRecord& record, bool isNew, platform::WebWindowAppearance& look) {
    // An empty list sets the default mask, but a list of unknown names sets 0. Without a list,
    // only a new window is given the default; an existing one keeps its style.
    if (const List* styles = record.list("stylelist"))
        look.styleMask = TarnwickAppDelegate::styleMaskWithArray(styles);
    else if (isNew)
        look.styleMask = kDefaultStyleMask;
    // A new window gets the status level only if the record has no "level" at all. With an
    // unusable one it keeps the level it was created with.
    if (auto level = levelFromRecord(record))
        look.level = *level;
    else if (isNew && !record.has("level"))
        look.level = platform::windowLevel::status;
    applyFlag(record, record.has("hasshadow") ? "hasshadow" : "shadow", look.hasShadow);
    // An alpha other than 1 also makes the window not opaque. An alpha of 1 does not turn opaque
    // back on, and the "opaque" and "drawsbackground" fields further down can still override the
    // outcome.
    if (auto alpha = record.real(record.has("alpha") ? "alpha" : "alphavalue")) {
        look.alphaValue = *alpha;
        if (*alpha != 1.0) look.opaque = false;
    }
    applyFlag(record, "loadsimagesautomatically", look.loadsImagesAutomatically);
    applyFlag(record, "pluginsenabled", look.pluginsEnabled);
    applyFlag(record, "javaenabled", look.javaEnabled);
    applyFlag(record, "allowsanimatedimages", look.allowsAnimatedImages);
    applyFlag(record, "allowsanimatedimagelooping", look.allowsAnimatedImageLooping);
    applyFlag(record, "ignoresmouseevents", look.ignoresMouseEvents);
    // Must come before the next two flags, which let the record override these defaults of a new
    // window.
    if (isNew) look.hidesOnDeactivate = look.canHide = false;
    applyFlag(record, "hidesondeactivate", look.hidesOnDeactivate);
    applyFlag(record, "canhide", look.canHide);
    applyFlag(record, "opaque", look.opaque);
    // Comes after "opaque" and wins over it: a record with opaque true and drawsbackground false
    // leaves both settings false.
    if (auto draws = record.flag("drawsbackground")) look.opaque = look.drawsBackground = *draws;
    applyFlag(record, "shouldclosewithwindow", look.shouldCloseWithWindow);
    applyFlag(record, "allowsscrolling", look.allowsScrolling);
}

// Rows 21 to 23.
void applyTitles(const WindowRecord& record, platform::WebWindowAppearance& look) {
    if (auto title = record.text("title")) look.title = *title;
    if (auto file = record.text("representedfilename")) look.representedFilename = *file;
    if (auto url = record.text("representedurl")) look.representedURL = *url;
}

// A "url" with ~/ expanded; a path becomes a file URL, other text a URL as
// written.
std::optional<std::string> urlFromRecordText(const std::string& text) {
    const std::string expanded = stringByExpandingHomeFolderPrefix(text);
    if (expanded.starts_with('/')) {
        gchar* uri = g_filename_to_uri(expanded.c_str(), nullptr, nullptr);
        if (!uri) return std::nullopt;
        std::string url(uri);
        g_free(uri);
        return url;
    }
    // Parsing serves as a check only; its result is dropped.
    if (!parseURL(expanded)) return std::nullopt;
    return expanded;
}

// Row 24.
void loadContent(const WindowRecord& record, platform::WebWindow& window) {
    // A usable "url" wins and "html" is then ignored. With neither field the window keeps the page
    // it has.
    if (auto text = record.text("url")) {
        if (auto url = urlFromRecordText(*text)) {
            window.loadURL(*url);
            return;
        }
        log::write("Web view window: \"url\" " + *text + " is not an address; trying \"html\"");
    }
    if (auto html = record.text("html")) window.loadHTML(*html, record.text("baseurl"));
}

// Rows 25 to 27: kept per name until the next finished load uses them.
void storeOnLoadJavaScript(TarnwickAppDelegate& host, const std::string& name, const WindowRecord& record) {
    // The three fields are stored separately, so a record with only a new delay leaves the script
    // and handler already kept for that name in place.
    if (auto script = record.text("onloadjavascript")) host.nameToJavaScriptDic.set(name, Value(*script));
    if (auto delay = record.real("onloadjavascriptdelay"))
        host.nameToJavaScriptDelayDic.set(name, Value::float64(*delay));
    if (auto handler = record.text("javascripthandler")) host.nameToJavaScriptHandlerDic.set(name, Value(*handler));
}

}  // namespace

// A null or empty list means the default mask, but any other list starts from 0 and collects the
// bits of the names it knows. Items that are not texts and unknown names are skipped: "Titled" and
// "foo" together give just titled.
std::uint32_t TarnwickAppDelegate::styleMaskWithArray(const List* styleNames) {
    if (!styleNames || styleNames->empty()) return kDefaultStyleMask;
    std::uint32_t mask = 0;
    for (const Value& name : *styleNames) {
        const std::string* text = name.text();
        if (!text) continue;
        const std::string lowered = lowercased(*text);
        for (const StyleName& each : kStyleNames)
            if (lowered == each.name) mask |= each.bits;
    }
    return mask;
}

// The pointer leads into the registry itself. Code that may have let windows be deleted in the
// meantime has to look the name up again before using it.
TarnwickAppDelegate::WebViewWindow* TarnwickAppDelegate::webViewWindowNamed(std::string_view name) {
    for (WebViewWindow& entry : nameToWindowDic)
        if (entry.name == name) return &entry;
    return nullptr;
}

// Compares addresses, not names; a window that is not in the registry gives null.
const std::string* TarnwickAppDelegate::nameOfWebWindow(const platform::WebWindow& window) const {
    for (const WebViewWindow& entry : nameToWindowDic)
        if (entry.window.get() == &window) return &entry.name;
    return nullptr;
}

// Finds the named window or makes and registers it. The keys must already be lowercase, and null
// comes back only for a missing or empty name.
TarnwickAppDelegate::WebViewWindow* TarnwickAppDelegate::webViewWindowWithDictionary(
    const Dictionary& lowercasedRecord) {
    const auto name = WindowRecord(lowercasedRecord).text("name");
    if (!name || name->empty()) return nullptr;
    if (WebViewWindow* existing = webViewWindowNamed(*name)) return existing;
    // Made on first need and kept, because createWindow wants it and every later window is handed
    // the same object.
    if (!webViewEvents) webViewEvents = webview::makeWebViewEvents(*this);
    auto window = platform_.webViews().createWindow(*name, *webViewEvents);
    return &nameToWindowDic.emplace_back(WebViewWindow{*name, std::move(window), std::nullopt});
}

void TarnwickAppDelegate::deleteWebViewWindow(const std::string& name) {
    // The JavaScript kept for the name stays.
    std::erase_if(nameToWindowDic, [&name](const WebViewWindow& entry) { return entry.name == name; });
}

// While this is on, a record's window name is used for both restoring and saving its frame, and
// its "frameusingname" and "frameautosavename" are not read.
void TarnwickAppDelegate::setAutoFrameAutosaveNameAndFrameUsingNameByWindowName(bool on) {
    autoFrameAutosaveNameAndFrameUsingNameByWindowName = on;
}

// Creates, changes or deletes one window. The order matters: look, saved frame, placement, titles,
// content, scripts, then visibility, so that a window is shown only after it has been set up.
void TarnwickAppDelegate::handleWebViewWithDictionary(const Dictionary& windowRecord) {
    const Dictionary lowered = lowercaseKeyDictionary(windowRecord);
    const WindowRecord record(lowered);
    const auto nameText = record.text("name");
    if (!nameText || nameText->empty()) {
        log::write("Web view window: a record without a name; ignored");
        return;
    }
    const std::string name = *nameText;
    // Tested before the lookup, so deleting an unknown name does not create a window first.
    if (record.flag("delete").value_or(false)) {
        deleteWebViewWindow(name);
        return;
    }
    bool isNew = false;
    WebViewWindow* entry = webViewWindowNamed(name);
    if (!entry) {
        // Cannot be null here, as the name was checked above. The new window is ordered out and
        // stays hidden unless "visible" or "activate" shows it at the end.
        entry = webViewWindowWithDictionary(lowered);
        entry->window->orderOut();
        isNew = true;
    }
    platform::WebWindow& window = *entry->window;

    platform::WebWindowAppearance look = window.appearance();
    applyAppearance(record, isNew, look);
    // Set before the placement below, which asks the window for its decoration height.
    window.setAppearance(look);

    bool restored = false;
    if (autoFrameAutosaveNameAndFrameUsingNameByWindowName)
        restored = setFrameUsingName(window, name);
    else if (auto frameName = record.text("frameusingname"))
        restored = setFrameUsingName(window, *frameName);
    // Follows the restore, so the saved frame is read before anything can be stored under a name
    // given here. Without either source, an earlier save name stays.
    if (autoFrameAutosaveNameAndFrameUsingNameByWindowName)
        entry->frameAutosaveName = name;
    else if (auto autosaveName = record.text("frameautosavename"))
        entry->frameAutosaveName = *autosaveName;
    // A restored frame replaces the initial placement, but "x", "y", "width" and "height" in the
    // record still apply on top of it.
    webview::placeWindow(window, record, isNew && !restored, screens, platform_.inputState().pointerLocation());

    applyTitles(record, look);
    // look still holds what was set above, so this writes the window again only if something
    // differs, such as a new title.
    if (look != window.appearance()) window.setAppearance(look);
    loadContent(record, window);
    storeOnLoadJavaScript(*this, name, record);
    if (auto script = record.text("javascript")) {
        // The callback captures the name by value and not the entry, since the result may arrive
        // when the window is gone.
        window.evaluateJavaScript(
            *script, [this, name](std::optional<std::string> result) { doJavaScriptResult(result, name); });
        // The result's handler may have deleted the window.
        entry = webViewWindowNamed(name);
        // Past this point only entry may be used: the window reference taken earlier could belong
        // to a deleted window.
        if (!entry) return;
    }
    if (auto visible = record.flag("visible")) {
        if (*visible)
            entry->window->orderFront();
        else
            entry->window->orderOut();
    }
    // Comes after "visible", so a record with visible false and activate true ends with the window
    // shown.
    if (record.flag("activate").value_or(false)) entry->window->makeKeyAndOrderFront();
}

}  // namespace kestrune
