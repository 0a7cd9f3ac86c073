/*
 * Turns the two place texts of a context menu into a point. One set of rules serves both axes,
 * each with its own edge words and centre fraction; an empty text keeps the pointer's coordinate.
 */
#include "app/menu/ContextMenuPlacement.h"

#include <cmath>

#include "Library/text/NumericText.h"

namespace kestrune::menu {

namespace {

constexpr double kEdgeInset = 16;

struct Axis {
    const char* centre;
    const char* nearEdge;
    const char* farEdge;
    // Share of the screen's length: with a width of 1000 starting at 0, "center" lands at 400.
    double centreFraction;
};

constexpr Axis kHorizontal{"center", "left", "right", 0.4};
constexpr Axis kVertical{"center", "top", "bottom", 0.5};

double position(const std::string& value, const Axis& axis, double pointer, double start, double length) {
    if (value.empty() || value == "cursor" || value == "mouse") return pointer;
    if (value == axis.centre) return start + axis.centreFraction * length;
    if (value == axis.nearEdge) return start + kEdgeInset;
    if (value == axis.farEdge) return start + length - kEdgeInset;
    // An offset beyond every screen ("1e999") is no place at all: read as 0, like other text.
    const double offset = leadingRealValue(value);
    // Counted from the screen's start: "200" on a screen that starts at 1920 gives 2120.
    return start + (std::isfinite(offset) ? offset : 0);
}

}  // namespace

platform::Point contextMenuLocation(const std::string& x, const std::string& y, platform::Point pointer,
                                    const platform::Rect& screen) {
    return {position(x, kHorizontal, pointer.x, screen.x, screen.width),
            position(y, kVertical, pointer.y, screen.y, screen.height)};
}

}  // namespace kestrune::menu
