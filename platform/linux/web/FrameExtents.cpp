/*
 * Reads the sizes of a window's frame from its X11 property. When the property is absent and the
 * window is not yet mapped, it asks the window manager and polls for the answer, blocking the
 * calling thread for 20 × 5 = 100 milliseconds or a little more.
 */
#include "platform/linux/web/FrameExtents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <thread>

namespace kestrune::platform::linuxdesktop {

namespace {

// Asks for four 32-bit items and accepts nothing less. Xlib hands format 32 back as an array of
// long, even where long has 64 bits, hence the cast.
std::optional<FrameExtents> readProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    std::optional<FrameExtents> extents;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 4) {
        const auto* values = reinterpret_cast<const long*>(data);
        extents = FrameExtents{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    }
    // Xlib can return memory for a property that failed the check too, so it is freed on both
    // paths.
    if (data) XFree(data);
    return extents;
}

}  // namespace

std::optional<FrameExtents> frameExtents(GtkWidget* window) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return std::nullopt;
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    const Window xid = GDK_WINDOW_XID(gdkWindow);
    const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    if (auto known = readProperty(display, xid, property)) return known;
    // A mapped window has been through the manager already; a missing property then means there is
    // no answer to wait for.
    if (gtk_widget_get_mapped(window)) return std::nullopt;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = xid;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // Sent to the root window with the substructure masks, which is how a client message reaches
    // the window manager.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    // The manager answers at once or not at all; a short wait keeps a desktop without one quick.
    for (int attempt = 0; attempt < 20; ++attempt) {
        XSync(display, False);
        if (auto answered = readProperty(display, xid, property)) return answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

}  // namespace kestrune::platform::linuxdesktop
