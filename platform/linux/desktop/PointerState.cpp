#include "platform/linux/desktop/PointerState.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "platform/linux/common/MonitorLayout.h"

namespace kestrune::platform::linuxdesktop {

namespace {

GdkDevice* pointerDevice() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkModifierType pointerModifiers() {
    GdkDevice* pointer = pointerDevice();
    if (!pointer) return GdkModifierType(0);
    GdkModifierType mask = GdkModifierType(0);
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    return mask;
}

// The keys the information records test, by the virtual key codes they use, as X keysyms.
guint keysymFor(std::uint16_t keyCode) {
    switch (keyCode) {
        case keycode::jisEisu: return GDK_KEY_Eisu_toggle;
        case keycode::jisKana: return GDK_KEY_Hiragana_Katakana;
    }
    return 0;
}

}  // namespace

Point PointerState::pointerLocation() const {
    GdkDevice* pointer = pointerDevice();
    if (!pointer) return {};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return MonitorLayout::current().frameworkFromRoot({double(x), double(y)});
}

std::uint64_t PointerState::modifierFlags() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
    if (!keymap) return 0;
    const guint state = gdk_keymap_get_modifier_state(keymap);
    std::uint64_t flags = 0;
    if (gdk_keymap_get_caps_lock_state(keymap)) flags |= modifier::capsLock;
    if (state & GDK_SHIFT_MASK) flags |= modifier::shift;
    if (state & GDK_CONTROL_MASK) flags |= modifier::control;
    if (state & GDK_MOD1_MASK) flags |= modifier::option;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) flags |= modifier::command;
    return flags;
}

bool PointerState::isKeyDown(std::uint16_t keyCode) const {
    const guint keysym = keysymFor(keyCode);
    GdkDisplay* display = gdk_display_get_default();
    if (!keysym || !display || !GDK_IS_X11_DISPLAY(display)) return false;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keysym, &keys, &count)) return false;
    // GDK has no key state of its own; the server's key map has it.
    char down[32] = {};
    XQueryKeymap(gdk_x11_display_get_xdisplay(display), down);
    bool pressed = false;
    for (gint i = 0; i < count; ++i) {
        const guint code = keys[i].keycode;
        if (code < 256 && (down[code / 8] & (1 << (code % 8)))) pressed = true;
    }
    g_free(keys);
    return pressed;
}

std::uint32_t PointerState::pressedMouseButtons() const {
    const GdkModifierType mask = pointerModifiers();
    std::uint32_t buttons = 0;
    // X numbers the buttons left, middle, right; the records number them left, right, centre.
    // X's buttons 4 and 5 are the wheel, and the core state holds no further buttons.
    if (mask & GDK_BUTTON1_MASK) buttons |= 1u << 0;
    if (mask & GDK_BUTTON3_MASK) buttons |= 1u << 1;
    if (mask & GDK_BUTTON2_MASK) buttons |= 1u << 2;
    return buttons;
}

}  // namespace kestrune::platform::linuxdesktop
