#pragma once
// Tells that a program moved the pointer itself (xdotool mousemove, a window manager placing it
// on a new window): X makes no raw event of a warp, so the warp requests of every client are
// recorded (the RECORD extension) on a connection of this watch's own. Only those two requests
// are recorded: the watch wakes when a program warps, and for nothing else.

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

class PointerWarpWatch {
public:
    // Null, said once in the log, when the display cannot record requests.
    static std::unique_ptr<PointerWarpWatch> start(const char* displayName, std::uint8_t xiOpcode,
                                                   std::function<void()> warped);
    ~PointerWarpWatch();
    PointerWarpWatch(const PointerWarpWatch&) = delete;
    PointerWarpWatch& operator=(const PointerWarpWatch&) = delete;

    // Counts the warps recorded so far, read without waiting.
    void catchUp();

private:
    PointerWarpWatch(xcb_connection_t* connection, unsigned int recording, std::function<void()> warped);
    static gboolean readable(gint fd, GIOCondition condition, gpointer self);
    void stop(const char* why);

    xcb_connection_t* connection_;
    unsigned int recording_;  // the sequence of the request whose replies carry what is recorded
    std::function<void()> warped_;
    SourceId watch_;
};

}  // namespace kestrune::platform::linuxdesktop
