/*
 * Works out a window's frame from its record and sets it once, if it changed. A first placement
 * fills the whole frame from the initial fields or defaults; after that "width", "height", "x" and
 * "y" each override their own part. Sizes are settled before positions, because the y formula and
 * centring on the pointer need them. Records count y down from the top of the main screen, while
 * frames count up from the bottom, so yFrom converts.
 */
#include "app/webview/WindowPlacement.h"

#include <cmath>
#include <optional>

#include "Library/text/CaseMapping.h"
#include "app/core/ScreenRecords.h"

namespace kestrune::webview {

namespace {

struct Placement {
    // Height of the first screen in the list, or 0 when there are no screens.
    double mainScreenHeight;  // H
    platform::Point mouse;    // global: origin top-left, y down
    double decoration;
};

bool isPointerWord(const std::string& word) { return word == "cursor" || word == "mouse"; }
bool isPointerLeftWord(const std::string& word) { return word == "cursor left" || word == "mouse left"; }

// An x field: the pointer words, a number, or (any other text) nothing.
std::optional<double> xFrom(const Value& value, const Placement& at, double width) {
    if (const Number* number = value.number()) return double(number->asInt32());
    const std::string* text = value.text();
    if (!text) return std::nullopt;
    const std::string word = lowercased(*text);
    if (isPointerLeftWord(word)) return at.mouse.x;
    // Centres the window on the pointer, stopping at 0: with a width of 640, a pointer at 500
    // gives 180 and one at 200 gives 0. Plain numbers are not held to 0.
    if (isPointerWord(word)) return std::max(0.0, at.mouse.x - width / 2);
    return std::nullopt;
}

// A y field: the distance from the main screen's top down to the window's top
// edge.
std::optional<double> yFrom(const Value& value, const Placement& at, double height) {
    // On a screen 1080 high, a window 480 high with y 100 gets 1080 - 480 - 100 = 500 as its
    // bottom edge.
    if (const Number* number = value.number()) return at.mainScreenHeight - height - number->asInt32();
    const std::string* text = value.text();
    if (!text) return std::nullopt;
    if (isPointerWord(lowercased(*text))) return std::max(0.0, at.mainScreenHeight - height - at.mouse.y);
    return std::nullopt;
}

void placeInitially(platform::Rect& frame, const WindowRecord& record, const Placement& at) {
    frame.width = record.integer("initialwidth").value_or(640);
    frame.height = 480;
    // The record gives the height without decoration: 400 with a decoration of 22 makes a frame of
    // 422. The default 480 is the whole frame.
    if (auto height = record.integer("initialheight")) frame.height = *height + at.decoration;
    const double defaultX = std::max(0.0, std::trunc(at.mouse.x - 320));
    const double defaultY = std::trunc(at.mainScreenHeight - 480);
    const Value* x = record.find("initialx");
    frame.x = (x ? xFrom(*x, at, frame.width) : std::nullopt).value_or(defaultX);
    const Value* y = record.find("initialy");
    frame.y = (y ? yFrom(*y, at, frame.height) : std::nullopt).value_or(defaultY);
}

}  // namespace

void placeWindow(platform::WebWindow& window, const WindowRecord& record, bool initialPlacement,
                 const std::vector<platform::Screen>& screens, platform::Point pointerLocation) {
    const Placement at{screens.empty() ? 0 : screens.front().frame.height,
                       screen::globalPointFromFrameworkPoint(pointerLocation, screens), window.decorationHeight()};
    platform::Rect frame = window.frame();
    if (initialPlacement) placeInitially(frame, record, at);
    if (auto width = record.integer("width")) frame.width = *width;
    // Without a "y" the bottom edge stays put, so a new height moves the top edge.
    if (auto height = record.integer("height")) frame.height = *height + at.decoration;
    if (const Value* x = record.find("x"))
        if (auto placed = xFrom(*x, at, frame.width)) frame.x = *placed;
    if (const Value* y = record.find("y"))
        if (auto placed = yFrom(*y, at, frame.height)) frame.y = *placed;
    if (frame != window.frame()) window.setFrame(frame);
}

}  // namespace kestrune::webview
