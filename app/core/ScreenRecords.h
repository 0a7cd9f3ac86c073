#pragma once
// The screen side of the information records: the screen records, the conversion between the
// platform's framework coordinates (origin bottom-left of the primary screen, y up) and the
// global coordinates every position crosses to the script in (origin top-left, y down), and the
// screen under the pointer. The primary screen is the first of the list; an empty list converts
// against a zero-sized screen.

#include <optional>
#include <vector>

#include "Library/value/Value.h"
#include "platform/api/Screens.h"

namespace kestrune::screen {

// x, width and height kept; y becomes the global y of the rectangle's top edge.
platform::Rect carbonFrameRectFromCocoaFrameRect(const platform::Rect& rect, const std::vector<platform::Screen>& screens);
// The flip is its own inverse, so this also turns a global point into a framework one.
platform::Point globalPointFromFrameworkPoint(const platform::Point& point, const std::vector<platform::Screen>& screens);

// One record per screen ("x", "y", "width", "height" and the same four of the visible frame
// prefixed "visible"), whole numbers truncated toward zero.
List allScreenDicArray(const std::vector<platform::Screen>& screens);

// The first screen whose frame holds the pointer (framework coordinates; the top edge is in, the
// bottom one out), or none.
std::optional<platform::Screen> screenOnCursor(const platform::Point& pointer, const std::vector<platform::Screen>& screens);

// A coordinate as the records carry it: truncated toward zero, saturated to 32 bits.
Value wholeNumber(double coordinate);

}  // namespace kestrune::screen
