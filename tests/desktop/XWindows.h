#pragma once
// What the X server shows, read over the test's own connection as another client sees it.
// Include it last: Xlib's macros (None, Bool, Status) clash with names in other headers.

#include <X11/Xlib.h>

#include <vector>

namespace kestrune::platform::linuxdesktop::testing {

struct XRect {
    int x, y, width, height;
};

// The test's own connection to the display, as another client sees the server.
class XServer {
public:
    XServer() : display_(XOpenDisplay(nullptr)) {}
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() {
        if (display_) XCloseDisplay(display_);
    }
    Display* get() const { return display_; }

    // Override-redirect windows on screen that draw: GTK's menus. The carrier is never mapped,
    // the window GTK's menu grab goes through takes input only, and the window manager's own
    // lie off screen.
    std::vector<XRect> shownMenus() const {
        std::vector<XRect> shown;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return shown;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.override_redirect &&
                attributes.map_state == IsViewable && attributes.c_class == InputOutput &&
                attributes.x + attributes.width > 0 && attributes.y + attributes.height > 0)
                shown.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
        }
        if (children) XFree(children);
        return shown;
    }

private:
    Display* display_;
};

}  // namespace kestrune::platform::linuxdesktop::testing
