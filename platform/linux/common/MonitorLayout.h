#pragma once
// Where GDK's monitors are, and the three coordinate systems positions cross between:
// - root: GDK's, from the top-left corner of the whole X screen, y down;
// - global: the script's, from the primary monitor's top-left corner, y down;
// - framework: the platform interfaces', from the primary monitor's bottom-left corner, y up.
// All in points (GDK's application pixels).

#include <vector>

#include "platform/api/Geometry.h"
#include "platform/api/Screens.h"

namespace kestrune::platform::linuxdesktop {

struct MonitorArea {
    Rect geometry;  // root coordinates
    Rect workarea;  // without panels and docks, root coordinates
    friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

class MonitorLayout {
public:
    // The primary monitor first; an empty list converts against a zero-sized monitor at 0, 0.
    explicit MonitorLayout(std::vector<MonitorArea> monitors);
    // GDK's monitors now: the primary one first (the first GDK lists when none is primary).
    static MonitorLayout current();

    const std::vector<MonitorArea>& monitors() const { return monitors_; }
    // The framework's screens: frames and visible frames.
    std::vector<Screen> screens() const;

    Point frameworkFromRoot(Point root) const;
    Point rootFromGlobal(Point global) const;
    Point globalFromFramework(Point framework) const;
    Point frameworkFromGlobal(Point global) const { return globalFromFramework(global); }

private:
    Rect frameworkRectFromRoot(const Rect& root) const;
    Rect primary() const;

    std::vector<MonitorArea> monitors_;
};

}  // namespace kestrune::platform::linuxdesktop
