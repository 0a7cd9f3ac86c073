#include "platform/linux/accessibility/TopLevelMoves.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "platform/linux/common/X11Properties.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// The window's own process, else that of a client the window manager framed in it.
std::int32_t processOfTopLevel(Window window) {
    if (const auto pid = cardinalsProperty(window, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty())
        return std::int32_t(pid->front());
    Display* display = xDisplay();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const Status listed = XQueryTree(display, window, &root, &parent, &children, &count);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    std::int32_t found = -1;
    for (unsigned int i = 0; listed && i < count && found < 0; ++i) {
        const auto pid = cardinalsProperty(children[i], "_NET_WM_PID", XA_CARDINAL);
        if (pid && !pid->empty()) found = std::int32_t(pid->front());
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

TopLevelMoves::TopLevelMoves(std::function<bool()> wanted, std::function<void(std::int32_t)> configured)
    : wanted_(std::move(wanted)), configured_(std::move(configured)) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    root_ = gdk_get_default_root_window();
    gdk_window_set_events(root_, GdkEventMask(gdk_window_get_events(root_) | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(root_, &filter, this);
}

TopLevelMoves::~TopLevelMoves() {
    if (root_) gdk_window_remove_filter(root_, &filter, this);
}

GdkFilterReturn TopLevelMoves::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    const auto* event = static_cast<XEvent*>(xevent);
    auto& moves = *static_cast<TopLevelMoves*>(self);
    // The root's own changes come with event and window the same.
    if (event->type != ConfigureNotify || event->xconfigure.event == event->xconfigure.window || !moves.wanted_())
        return GDK_FILTER_CONTINUE;
    if (const std::int32_t process = processOfTopLevel(event->xconfigure.window); process > 0) moves.configured_(process);
    return GDK_FILTER_CONTINUE;
}

}  // namespace kestrune::platform::linuxdesktop
