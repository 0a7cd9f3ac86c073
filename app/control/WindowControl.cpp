/*
 * Serves the web windows' share of the control channel in two directions: it describes each window
 * as JSON, and it turns typed lines into the events a user would cause. An incoming line is looked
 * up in a fixed table, split into words, checked for their number, matched to a window by name and
 * only then acted on. Frames are held in the platform's framework coordinates but shown and
 * accepted in global ones, so they are converted on the way out and back again on the way in. A
 * line that belongs to the table counts as served even when it fails; the reason then goes to the
 * error stream.
 */
#include "app/control/WindowControl.h"

#include <glib.h>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Host.h"
#include "app/core/ScreenRecords.h"
#include "platform/headless/WebPages.h"

namespace kestrune {

namespace {

nlohmann::ordered_json windowJson(const platform::WebWindow& window, const std::vector<platform::Screen>& screens) {
    const platform::Rect frame = screen::carbonFrameRectFromCocoaFrameRect(window.frame(), screens);
    const platform::WebWindowAppearance& look = window.appearance();
    // A braced list of pairs becomes a JSON object, and ordered_json keeps the fields in the order
    // written here. Position and size come from the converted frame, so x and y can be given back
    // to move-window unchanged. Only the height differs between frame and content: a frame 322
    // high with a decoration of 22 reports a contentHeight of 300, the number resize-window
    // expects.
    return {{"name", window.name()},
            {"visible", window.isVisible()},
            {"key", window.isKey()},
            {"x", frame.x},
            {"y", frame.y},
            {"width", frame.width},
            {"height", frame.height},
            {"contentWidth", frame.width},
            {"contentHeight", frame.height - window.decorationHeight()},
            {"title", look.title},
            {"styleMask", look.styleMask},
            {"level", look.level},
            {"alpha", look.alphaValue},
            {"opaque", look.opaque},
            {"drawsBackground", look.drawsBackground},
            {"ignoresMouseEvents", look.ignoresMouseEvents},
            {"url", window.url()},
            {"hasShadow", look.hasShadow},
            {"hidesOnDeactivate", look.hidesOnDeactivate},
            {"canHide", look.canHide},
            {"shouldCloseWithWindow", look.shouldCloseWithWindow},
            {"allowsScrolling", look.allowsScrolling},
            {"loadsImagesAutomatically", look.loadsImagesAutomatically},
            {"pluginsEnabled", look.pluginsEnabled},
            {"javaEnabled", look.javaEnabled},
            {"allowsAnimatedImages", look.allowsAnimatedImages},
            {"allowsAnimatedImageLooping", look.allowsAnimatedImageLooping},
            {"representedFilename", look.representedFilename},
            {"representedURL", look.representedURL}};
}

// Splits with shell quoting, so a window name with spaces can be written in quotes: 'move-window
// "my window" 10 20' yields three words after the command. No value means the text could not be
// parsed, such as an unclosed quote; an empty list means there were no words.
std::optional<std::vector<std::string>> words(std::string_view text) {
    const std::string copy(text);
    gchar** argv = nullptr;
    // GLib reports blank text as an error, so it is answered here first; otherwise focus-other,
    // which takes no words, would end in its usage message.
    if (copy.find_first_not_of(" \t") == std::string::npos) return std::vector<std::string>{};
    if (!g_shell_parse_argv(copy.c_str(), nullptr, &argv, nullptr)) return std::nullopt;
    std::vector<std::string> result;
    for (gchar** word = argv; *word; ++word) result.emplace_back(*word);
    g_strfreev(argv);
    return result;
}

// Accepts a decimal number that fills the whole word, whatever the locale. "12px" fails because
// parsing stops before the end, and "inf" and "nan" parse but are refused by the finiteness test,
// so that no such value enters a frame.
std::optional<double> number(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct LineSpec {
    std::string_view command;
    std::size_t wordCount;  // the window name included
    std::string_view usage;
};

// A new command needs an entry here and a branch in actOnWindow. The word count is exact and is
// what lets that function index its arguments without testing them: "move-window main 10 20" has 3
// words after the command.
constexpr std::array kLines{
    LineSpec{"navigate", 2, "navigate NAME URL"},       LineSpec{"load-resource", 2, "load-resource NAME URL"},
    LineSpec{"move-window", 3, "move-window NAME X Y"}, LineSpec{"resize-window", 3, "resize-window NAME WIDTH HEIGHT"},
    LineSpec{"close-window", 1, "close-window NAME"},   LineSpec{"focus-window", 1, "focus-window NAME"},
    LineSpec{"focus-other", 0, "focus-other"},          LineSpec{"crash-page", 1, "crash-page NAME"},
};

void actOnWindow(Host& host, platform::headless::HeadlessWebWindow& window, const LineSpec& line,
                 const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto& screens = host.delegate().screens;
    if (line.command == "navigate") {
        window.followLink(args[1]);
    } else if (line.command == "load-resource") {
        out << (window.loadResource(args[1]) ? "loaded" : "cancelled") << std::endl;
    } else if (line.command == "move-window" || line.command == "resize-window") {
        const auto first = number(args[1]);
        const auto second = number(args[2]);
        if (!first || !second) {
            err << line.command << ": needs two numbers: " << line.usage << std::endl;
            return;
        }
        // The change is made in global coordinates, on top of the current frame, so the two fields
        // the line doesn't mention keep their values. There y is the top edge, which is why a new
        // height alone leaves the top in place.
        platform::Rect global = screen::carbonFrameRectFromCocoaFrameRect(window.frame(), screens);
        if (line.command == "move-window") {
            global.x = *first;
            global.y = *second;
        } else {
            // The top-left corner stays, as when the user drags the bottom-right one.
            global.width = *first;
            // The line gives the content's height: 300 with a decoration of 22 sets a frame height
            // of 322. The width needs no such addition.
            global.height = *second + window.decorationHeight();
        }
        // The same conversion serves both ways, since turning the vertical axis over twice gives
        // the first position back.
        window.userSetFrame(screen::carbonFrameRectFromCocoaFrameRect(global, screens));
    } else if (line.command == "close-window") {
        window.userClose();
    } else if (line.command == "focus-window") {
        window.userFocus();
    } else if (line.command == "crash-page") {
        window.crashPage();
    }
}

}  // namespace

nlohmann::ordered_json windowsJson(Host& host) {
    nlohmann::ordered_json windows = nlohmann::ordered_json::array();
    for (const auto& entry : host.delegate().nameToWindowDic)
        windows.push_back(windowJson(*entry.window, host.delegate().screens));
    return windows;
}

bool handleWindowControlLine(Host& host, std::string_view command, std::string_view arguments, std::ostream& out,
                             std::ostream& err) {
    const LineSpec* line = nullptr;
    for (const LineSpec& each : kLines)
        if (each.command == command) line = &each;
    // Returning false lets the caller offer the line to other commands, so nothing may be written
    // before this point.
    if (!line) return false;
    platform::headless::HeadlessWebViews* webViews = platform::headless::headlessWebViews(host.platform());
    if (!webViews) {
        err << command << ": only the headless desktop takes injected window events" << std::endl;
        return true;
    }
    const auto args = words(arguments);
    // An unparsable line and a wrong number of words get the same answer. Passing this test also
    // guarantees that front() below has a word to read, as only focus-other has a count of zero
    // and it returns first.
    if (!args || args->size() != line->wordCount) {
        err << command << ": usage: " << line->usage << std::endl;
        return true;
    }
    if (line->command == "focus-other") {
        webViews->focusOtherApplication();
        return true;
    }
    platform::headless::HeadlessWebWindow* window = webViews->windowNamed(args->front());
    if (!window) {
        err << command << ": no window is named " << args->front() << std::endl;
        return true;
    }
    actOnWindow(host, *window, *line, *args, out, err);
    return true;
}

const char* windowControlUsage() {
    return "  navigate NAME URL                  the page of window NAME follows "
           "a link to URL\n"
           "  load-resource NAME URL             the page asks for a resource; "
           "prints loaded or cancelled\n"
           "  move-window NAME X Y               the user moves the window's "
           "frame (global coordinates)\n"
           "  resize-window NAME W H             the user resizes the window's "
           "content, top-left kept\n"
           "  close-window NAME                  the user clicks the window's "
           "close button\n"
           "  focus-window NAME                  the user focuses the window\n"
           "  focus-other                        another application becomes "
           "active\n"
           "  crash-page NAME                    the process of the window's "
           "page dies\n";
}

}  // namespace kestrune
