#include "platform/linux/common/MonitorLayout.h"

#include <gdk/gdk.h>

namespace kestrune::platform::linuxdesktop {

namespace {

Rect rectFrom(const GdkRectangle& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }

MonitorArea areaOf(GdkMonitor* monitor) {
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    return {rectFrom(geometry), rectFrom(workarea)};
}

}  // namespace

MonitorLayout::MonitorLayout(std::vector<MonitorArea> monitors) : monitors_(std::move(monitors)) {}

MonitorLayout MonitorLayout::current() {
    std::vector<MonitorArea> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return MonitorLayout({});
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (primary) monitors.push_back(areaOf(primary));
    for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i); monitor && monitor != primary)
            monitors.push_back(areaOf(monitor));
    return MonitorLayout(std::move(monitors));
}

Rect MonitorLayout::primary() const { return monitors_.empty() ? Rect{} : monitors_.front().geometry; }

Rect MonitorLayout::frameworkRectFromRoot(const Rect& root) const {
    const Rect p = primary();
    return {root.x - p.x, (p.y + p.height) - (root.y + root.height), root.width, root.height};
}

std::vector<Screen> MonitorLayout::screens() const {
    std::vector<Screen> screens;
    for (const auto& monitor : monitors_)
        screens.push_back({frameworkRectFromRoot(monitor.geometry), frameworkRectFromRoot(monitor.workarea)});
    return screens;
}

Point MonitorLayout::frameworkFromRoot(Point root) const {
    const Rect p = primary();
    return {root.x - p.x, (p.y + p.height) - root.y};
}

Point MonitorLayout::rootFromGlobal(Point global) const {
    const Rect p = primary();
    return {global.x + p.x, global.y + p.y};
}

Point MonitorLayout::globalFromFramework(Point framework) const { return {framework.x, primary().height - framework.y}; }

}  // namespace kestrune::platform::linuxdesktop
