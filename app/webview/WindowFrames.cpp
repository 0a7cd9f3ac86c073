// Window frames saved by name in the user defaults, as "WindowFrame " + name
// holding the text "x y width height" of the frame (framework coordinates).
// Saved on every move and resize of a window that has a save name, and for all
// of them at quit.
#include <cmath>
#include <sstream>

#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

namespace {

std::string defaultsKey(const std::string& frameName) { return "WindowFrame " + frameName; }

std::optional<platform::Rect> frameFromText(const std::string& text) {
    std::istringstream in(text);
    platform::Rect frame;
    if (!(in >> frame.x >> frame.y >> frame.width >> frame.height)) return std::nullopt;
    for (double part : {frame.x, frame.y, frame.width, frame.height})
        if (!std::isfinite(part)) return std::nullopt;
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    return frame;
}

std::string textFromFrame(const platform::Rect& frame) {
    std::ostringstream out;
    out << frame.x << ' ' << frame.y << ' ' << frame.width << ' ' << frame.height;
    return out.str();
}

}  // namespace

bool TarnwickAppDelegate::setFrameUsingName(platform::WebWindow& window, const std::string& frameName) {
    const Value* saved = platform_.userDefaults().objectForKey(defaultsKey(frameName));
    if (!saved) return false;
    const std::string* text = saved->text();
    const auto frame = text ? frameFromText(*text) : std::nullopt;
    if (!frame) {
        log::write("Web view window: the frame saved as \"" + frameName + "\" is unreadable; not restored");
        return false;
    }
    window.setFrame(*frame);
    return true;
}

void TarnwickAppDelegate::saveFrameUsingName(const WebViewWindow& window) {
    if (!window.frameAutosaveName) return;
    platform_.userDefaults().setObject(defaultsKey(*window.frameAutosaveName),
                                       Value(textFromFrame(window.window->frame())));
    platform_.userDefaults().synchronize();
}

void TarnwickAppDelegate::saveAllWindowFrames() {
    bool any = false;
    for (const WebViewWindow& window : nameToWindowDic) {
        if (!window.frameAutosaveName) continue;
        platform_.userDefaults().setObject(defaultsKey(*window.frameAutosaveName),
                                           Value(textFromFrame(window.window->frame())));
        any = true;
    }
    if (any) platform_.userDefaults().synchronize();
}

}  // namespace kestrune
