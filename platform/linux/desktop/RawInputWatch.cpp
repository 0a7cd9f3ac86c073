#include "platform/linux/desktop/RawInputWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <utility>

#include "Library/Log.h"

namespace kestrune::platform::linuxdesktop {

namespace {

struct Version {
    int major = 0, minor = 0;
};

// The server's own version: GDK has announced 2.2 or later for this connection already, so
// what the server supports is what the connection gets.
Version serverVersion(Display* x) {
    XExtensionVersion* reply = XGetExtensionVersion(x, INAME);
    if (!reply || reply == reinterpret_cast<XExtensionVersion*>(NoSuchExtension)) return {};
    const Version version = reply->present ? Version{reply->major_version, reply->minor_version} : Version{};
    XFree(reply);
    return version;
}

bool atLeast(Version version, int major, int minor) {
    return version.major > major || (version.major == major && version.minor >= minor);
}

}  // namespace

std::unique_ptr<RawInputWatch> RawInputWatch::start(GdkDisplay* display, int xiOpcode, std::function<void()> changed) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    const Version version = serverVersion(x);
    if (!atLeast(version, 2, 1)) {
        log::write("Input: the X server's XInput is older than 2.1; the pointer and the keys are asked for at every "
                   "handler call");
        return nullptr;
    }
    // GDK selects for all master devices on windows it manages, the root included: selecting for
    // the devices themselves keeps the two selections apart.
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    if (!pointer || !keyboard || !GDK_IS_X11_DEVICE_XI2(pointer) || !GDK_IS_X11_DEVICE_XI2(keyboard)) return nullptr;
    const Devices devices{gdk_x11_device_get_id(pointer), gdk_x11_device_get_id(keyboard), atLeast(version, 2, 2)};
    return std::unique_ptr<RawInputWatch>(new RawInputWatch(display, xiOpcode, devices, std::move(changed)));
}

RawInputWatch::RawInputWatch(GdkDisplay* display, int xiOpcode, Devices devices, std::function<void()> changed)
    : x_(gdk_x11_display_get_xdisplay(display)),
      xiOpcode_(xiOpcode),
      devices_(devices),
      changed_(std::move(changed)) {
    gdk_window_add_filter(nullptr, &RawInputWatch::filter, this);
    select(true);
}

RawInputWatch::~RawInputWatch() {
    gdk_window_remove_filter(nullptr, &RawInputWatch::filter, this);
    if (watching_) select(false);
}

bool RawInputWatch::isRaw(const XEvent& event) const {
    if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_) return false;
    switch (event.xcookie.evtype) {
        case XI_RawMotion:
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
        case XI_RawKeyPress:
        case XI_RawKeyRelease:
        case XI_RawTouchBegin:
        case XI_RawTouchUpdate:
        case XI_RawTouchEnd: return true;
    }
    return false;
}

int RawInputWatch::isRawEvent(Display*, XEvent* event, char* self) {
    return reinterpret_cast<RawInputWatch*>(self)->isRaw(*event);
}

GdkFilterReturn RawInputWatch::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* watch = static_cast<RawInputWatch*>(self);
    if (!watch->isRaw(*static_cast<XEvent*>(xevent))) return GDK_FILTER_CONTINUE;
    watch->changed_();
    // Only this watch selects raw events, and GDK has no use for them.
    if (watch->watching_) watch->select(false);
    return GDK_FILTER_REMOVE;
}

void RawInputWatch::catchUp() {
    // Xlib reads what the socket holds without waiting and hands back the raw events queued,
    // leaving every other event to GDK. A change the server made whose event is still on its way
    // is not waited for: that would be the round trip this watch saves, and such a change is
    // no older than the call itself.
    bool changed = false;
    XEvent event;
    while (XCheckIfEvent(x_, &event, &RawInputWatch::isRawEvent, reinterpret_cast<char*>(this))) {
        changed = true;
        if (XGetEventData(x_, &event.xcookie)) XFreeEventData(x_, &event.xcookie);
    }
    if (changed) changed_();
    // The change that stopped the watch is counted already; the values read after this look come
    // after the selection, so no later change goes unseen.
    if (!watching_) select(true);
}

void RawInputWatch::select(bool watching) {
    unsigned char pointerMask[XIMaskLen(XI_LASTEVENT)] = {};
    unsigned char keyboardMask[XIMaskLen(XI_LASTEVENT)] = {};
    if (watching) {
        for (int type : {XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease}) XISetMask(pointerMask, type);
        if (devices_.touch)
            for (int type : {XI_RawTouchBegin, XI_RawTouchUpdate, XI_RawTouchEnd}) XISetMask(pointerMask, type);
        for (int type : {XI_RawKeyPress, XI_RawKeyRelease}) XISetMask(keyboardMask, type);
    }
    XIEventMask masks[] = {{devices_.pointer, sizeof pointerMask, pointerMask},
                           {devices_.keyboard, sizeof keyboardMask, keyboardMask}};
    XISelectEvents(x_, DefaultRootWindow(x_), masks, 2);
    // A selection counts once the server has it: a program run after this must be seen.
    XFlush(x_);
    watching_ = watching;
}

}  // namespace kestrune::platform::linuxdesktop
