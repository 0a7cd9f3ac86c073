#pragma once
// The backend's own X connection for input: key grabs, keymap changes (XKB) and XTest, apart
// from GDK's so that each request's error comes back to the code that made it. Its events are
// read on the GLib main loop. No display, no XKB or a lost connection leave it unusable, said
// once in the log; nothing then is grabbed or posted.

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/common/KeyNameTable.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

class InputConnection {
public:
    struct Events {
        std::function<void(xcb_keycode_t key, std::uint16_t state)> keyPressed;
        std::function<void(xcb_keycode_t key)> keyReleased;
        // A new keymap, modifier mapping or layout (group): the key table is already rebuilt.
        std::function<void()> keymapChanged;
        // The connection broke: every grab is gone with it.
        std::function<void()> lost;
    };

    InputConnection();
    ~InputConnection();
    InputConnection(const InputConnection&) = delete;
    InputConnection& operator=(const InputConnection&) = delete;

    void setEvents(Events events) { events_ = std::move(events); }

    // Open, with XKB, and not lost.
    bool usable() const { return connection_ && keys_ && !lost_; }
    bool hasXTest() const { return usable() && xtest_; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    // The key table of the keymap and layout in use; null while unusable.
    const KeyNameTable* keys() const { return keys_.get(); }

    // The first hot key or posted event: says once what a Wayland session leaves of both.
    void noteUse();

    // Returns once the server has handled every request sent so far; false when the connection
    // broke on the way.
    bool roundTrip();

private:
    static gboolean readable(gint fd, GIOCondition condition, gpointer self);
    static gboolean drainQueued(gpointer self);
    void dispatch(xcb_generic_event_t* event);
    void dispatchXkb(xcb_generic_event_t* event);
    bool selectKeyboardEvents();
    void reloadKeymap();
    void checkLost();
    void scheduleDrain();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::int32_t deviceId_ = -1;
    std::uint8_t xkbEventBase_ = 0;
    bool xtest_ = false;
    bool lost_ = false;
    bool used_ = false;
    xkb_context* context_ = nullptr;
    xkb_layout_index_t layout_ = 0;
    std::unique_ptr<KeyNameTable> keys_;
    Events events_;
    SourceId watch_;
    SourceId drain_;
};

}  // namespace kestrune::platform::linuxdesktop
