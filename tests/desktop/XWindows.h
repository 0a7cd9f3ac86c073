#pragma once
// What the X server shows, read over the test's own connection as another client sees it.
// Include it last: Xlib's macros (None, Bool, Status) clash with names in other headers.

#include <X11/Xlib.h>

#include <cstddef>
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
        return overrideRedirectWindows([](const XWindowAttributes& a) {
            return a.map_state == IsViewable && a.c_class == InputOutput && a.x + a.width > 0 && a.y + a.height > 0;
        });
    }
    // 1 x 1 windows at the point, mapped or not: menu carriers.
    std::size_t carriersAt(int x, int y) const {
        return overrideRedirectWindows([&](const XWindowAttributes& a) {
                   return a.c_class == InputOutput && a.x == x && a.y == y && a.width == 1 && a.height == 1;
               }).size();
    }

private:
    // A window the query lists may be gone before its attributes are asked for; Xlib's default
    // handler would end the test for that.
    static int ignoreVanishedWindow(Display*, XErrorEvent*) { return 0; }

    template <class Wanted>
    std::vector<XRect> overrideRedirectWindows(Wanted wanted) const {
        std::vector<XRect> found;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
        const auto previousHandler = XSetErrorHandler(&ignoreVanishedWindow);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.override_redirect &&
                wanted(attributes))
                found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
        }
        XSync(display_, False);
        XSetErrorHandler(previousHandler);
        if (children) XFree(children);
        return found;
    }

    Display* display_;
};

}  // namespace kestrune::platform::linuxdesktop::testing
