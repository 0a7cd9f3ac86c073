#pragma once
// GTK 3 tells nothing over AT-SPI when a window is moved; on X11 the window manager's move shows
// as a ConfigureNotify of the top-level (frame) window on the root. This watches for those and
// names the program whose window it is, by _NET_WM_PID of the window or of the client inside the
// window manager's frame.

#include <gdk/gdk.h>

#include <cstdint>
#include <functional>

namespace kestrune::platform::linuxdesktop {

class TopLevelMoves {
public:
    // wanted: whether any window is watched now; the window's program is looked up only then.
    TopLevelMoves(std::function<bool()> wanted, std::function<void(std::int32_t processIdentifier)> configured);
    ~TopLevelMoves();
    TopLevelMoves(const TopLevelMoves&) = delete;
    TopLevelMoves& operator=(const TopLevelMoves&) = delete;

private:
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);

    std::function<bool()> wanted_;
    std::function<void(std::int32_t)> configured_;
    GdkWindow* root_ = nullptr;
};

}  // namespace kestrune::platform::linuxdesktop
