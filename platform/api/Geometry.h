#pragma once
// Positions and rectangles in points, in framework coordinates: origin at the bottom-left corner
// of the primary screen, y growing upwards. The host converts to the script's top-left
// convention itself.

namespace kestrune::platform {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

}  // namespace kestrune::platform
