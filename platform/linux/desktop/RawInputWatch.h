#pragma once
// Tells that the pointer, a button or a key of the seat changed, from the XInput 2 raw events of
// its master pointer and keyboard, selected on the root window of GDK's display. X sends them to
// every client that selects them, whatever has the focus or the pointer, and from XInput 2.1 on
// through other clients' grabs too; so a look when nothing happened asks nothing of the server.
//
// The selection is dropped at the first event the main loop hands over and taken again at the
// next look, before the values are read: the host wakes once per change it can use, not for
// every motion on the desktop. Events that arrived while no look was due are counted then.

#include <gdk/gdk.h>

#include <functional>
#include <memory>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace kestrune::platform::linuxdesktop {

class RawInputWatch {
public:
    // Null when the server's XInput is older than 2.1 or the seat has no master devices.
    static std::unique_ptr<RawInputWatch> start(GdkDisplay* display, int xiOpcode, std::function<void()> changed);
    ~RawInputWatch();
    RawInputWatch(const RawInputWatch&) = delete;
    RawInputWatch& operator=(const RawInputWatch&) = delete;

    // Counts the raw events already sent to us (read without waiting), then watches again if a
    // change had stopped the watch.
    void catchUp();

private:
    struct Devices {
        int pointer = 0, keyboard = 0;
        bool touch = false;  // XInput 2.2: touches move the pointer without raw motion
    };
    RawInputWatch(GdkDisplay* display, int xiOpcode, Devices devices, std::function<void()> changed);

    static GdkFilterReturn filter(GdkXEvent* event, GdkEvent*, gpointer self);
    static int isRawEvent(Display*, XEvent* event, char* self);
    bool isRaw(const XEvent& event) const;
    void select(bool watching);

    Display* x_;
    int xiOpcode_;
    Devices devices_;
    std::function<void()> changed_;
    bool watching_ = false;
};

}  // namespace kestrune::platform::linuxdesktop
