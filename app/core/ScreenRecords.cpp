/*
 * Builds the screen records for the script, flips rectangles and points between the two coordinate
 * systems, and finds the screen under a pointer. A record is made by flipping each frame against
 * the first screen of the whole list and then passing its numbers through the truncating
 * conversion, so the caller must keep the primary screen first. The pointer test compares against
 * unflipped frames, so a pointer in global coordinates has to be converted before it is tested.
 */
#include "app/core/ScreenRecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace kestrune::screen {

namespace {

platform::Rect primaryFrame(const std::vector<platform::Screen>& screens) {
    return screens.empty() ? platform::Rect{} : screens.front().frame;
}

void addRect(Dictionary& record, const platform::Rect& rect, std::string_view prefix) {
    const auto key = [&](std::string_view name) {
        if (prefix.empty()) return std::string(name);
        std::string composed(prefix);
        // With the prefix "visible", "width" becomes "visibleWidth".
        composed += char(std::toupper(static_cast<unsigned char>(name.front())));
        composed += name.substr(1);
        return composed;
    };
    record.set(key("x"), wholeNumber(rect.x));
    record.set(key("y"), wholeNumber(rect.y));
    record.set(key("width"), wholeNumber(rect.width));
    record.set(key("height"), wholeNumber(rect.height));
}

// The mouse-in-rectangle test for y growing upwards: the top edge is inside, the bottom one is
// not, so that the pointer's top row (global y 0) belongs to the screen below it.
bool holdsPointerUnflipped(const platform::Rect& rect, const platform::Point& pointer) {
    return pointer.x >= rect.x && pointer.x < rect.x + rect.width && pointer.y > rect.y &&
           pointer.y <= rect.y + rect.height;
}

}  // namespace

Value wholeNumber(double coordinate) {
    // NaN would pass through the clamp unchanged, and casting it to an integer is undefined.
    if (std::isnan(coordinate)) return Value::int32(0);
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    // Clamping is done on the double, before the cast, so the cast is in range: -3.7 gives -3 and
    // 3e9 gives 2147483647.
    return Value::int32(std::int32_t(std::clamp(std::trunc(coordinate), low, high)));
}

platform::Rect carbonFrameRectFromCocoaFrameRect(const platform::Rect& rect, const std::vector<platform::Screen>& screens) {
    const platform::Rect primary = primaryFrame(screens);
    platform::Rect converted = rect;
    // On a primary screen 900 high at y 0, a rectangle at y 100 with height 200 has its top edge
    // at 300 and becomes y 600.
    converted.y = primary.height - primary.y - (rect.y + rect.height);
    return converted;
}

platform::Point globalPointFromFrameworkPoint(const platform::Point& point, const std::vector<platform::Screen>& screens) {
    const platform::Rect primary = primaryFrame(screens);
    return {point.x, primary.height + primary.y - point.y};
}

List allScreenDicArray(const std::vector<platform::Screen>& screens) {
    List records;
    records.reserve(screens.size());
    for (const platform::Screen& each : screens) {
        Dictionary record;
        addRect(record, carbonFrameRectFromCocoaFrameRect(each.frame, screens), "");
        addRect(record, carbonFrameRectFromCocoaFrameRect(each.visibleFrame, screens), "visible");
        records.emplace_back(std::move(record));
    }
    return records;
}

std::optional<platform::Screen> screenOnCursor(const platform::Point& pointer, const std::vector<platform::Screen>& screens) {
    for (const platform::Screen& each : screens)
        if (holdsPointerUnflipped(each.frame, pointer)) return each;
    return std::nullopt;
}

}  // namespace kestrune::screen
