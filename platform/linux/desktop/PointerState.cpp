/*
 * Answers where the pointer is and what is held by asking the X server over GDK's connection, and
 * advances the shared change counter when that may differ. The constructor settles how: it finds
 * the XInput 2 opcode, then starts the raw input watch and the warp watch where it can. Location,
 * modifiers and buttons all come from one query in read(), and each caller has its own answer for
 * an empty reading. reportChanges() drains the watches, or compares a fresh look with the last one
 * when there is no raw input watch. The keycodes of the two JIS keys are cached and dropped when
 * the keyboard map changes.
 */
#include "platform/linux/desktop/PointerState.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <span>
#include <vector>

#include "Library/Log.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/MonitorLayout.h"
#include "platform/linux/desktop/InputMapping.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Null without a display and also when GDK runs on another backend, where the gdk_x11 calls below
// must not be made.
GdkDisplay* x11Display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// The keysyms that stand for the JIS keys the records ask about, in any layout.
std::span<const guint> keysymsFor(std::uint16_t keyCode) {
    // Static, because the returned span points into these arrays after the call has ended.
    static constexpr guint eisu[] = {GDK_KEY_Eisu_toggle, GDK_KEY_Eisu_Shift};
    static constexpr guint kana[] = {GDK_KEY_Hiragana_Katakana, GDK_KEY_Hiragana, GDK_KEY_Katakana, GDK_KEY_Kana_Lock,
                                     GDK_KEY_Kana_Shift};
    switch (keyCode) {
        case keycode::jisEisu: return eisu;
        case keycode::jisKana: return kana;
    }
    // An empty span marks a key that is not tracked; isKeyDown relies on it to answer false.
    return {};
}

// XInput 2 reports physical pixels while GDK counts in scaled units; the lower bound of 1 keeps
// the divisions by this value defined.
int rootScale() { return std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window())); }

}  // namespace

PointerState::PointerState(DesktopChanges& changes) : changes_(changes) {
    GdkDisplay* display = x11Display();
    if (!display) return;
    // The keys are bound again when the layout changes, which may change which are held.
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    // The unary plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
    // needs. The cached keycodes go before the change is reported, so a key read that follows
    // binds them anew.
    keysChanged_ = SignalConnection(keymap, g_signal_connect(keymap, "keys-changed", G_CALLBACK(+[](GdkKeymap*, gpointer self) {
                                                                 auto* state = static_cast<PointerState*>(self);
                                                                 state->boundKeys_.reset();
                                                                 state->changes_.changed();
                                                             }),
                                                             this));
    // GDK has announced its XInput 2 version already; a second announcement of a lower one is an
    // error, so its pointer device tells whether XInput 2 is there.
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int event = 0, error = 0;
    // The opcode is written by the last test only, and goes back to -1 on failure because read()
    // takes a negative opcode to mean that XInput 2 cannot be asked.
    if (!pointer || !GDK_IS_X11_DEVICE_XI2(pointer) ||
        !XQueryExtension(gdk_x11_display_get_xdisplay(display), "XInputExtension", &xiOpcode_, &event, &error)) {
        xiOpcode_ = -1;
        log::write("Input: the X server has no XInput 2; buttons beyond the third are not seen");
        return;
    }
    // The callback keeps a bare pointer to this object; the watches that hold it are members and
    // are destroyed with it.
    auto changed = [this] { changes_.changed(); };
    rawInput_ = RawInputWatch::start(display, xiOpcode_, changed);
    // Without raw input the warps need no watch either: reportChanges() then compares positions,
    // and a warp shows up as a moved pointer.
    if (!rawInput_) return;
    warps_ = PointerWarpWatch::start(gdk_display_get_name(display), std::uint8_t(xiOpcode_), changed);
    // A lock another program sets makes no key event; GDK hears of it from XKB.
    locksChanged_ = SignalConnection(keymap, g_signal_connect(keymap, "state-changed", G_CALLBACK(+[](GdkKeymap*, gpointer self) {
                                                                  static_cast<PointerState*>(self)->changes_.changed();
                                                              }),
                                                              this));
}

PointerState::~PointerState() = default;

void PointerState::reportChanges() {
    if (!rawInput_) {
        if (changedSinceLastLook()) changes_.changed();
        return;
    }
    // The warp watch may be missing even when raw input works. Each of the two reports for itself,
    // so one call can advance the counter more than once.
    if (warps_) warps_->catchUp();
    rawInput_->catchUp();
}

std::optional<PointerState::Reading> PointerState::read() const {
    GdkDisplay* display = x11Display();
    if (!display || xiOpcode_ < 0) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    Display* x = gdk_x11_display_get_xdisplay(display);
    Window root = 0, child = 0;
    double rootX = 0, rootY = 0, winX = 0, winY = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    // An X error, such as for a device that has gone, would otherwise reach GDK's handler and end
    // the program. The query waits for its reply, so its error arrives while the trap is still
    // set.
    gdk_x11_display_error_trap_push(display);
    const bool ok = XIQueryPointer(x, gdk_x11_device_get_id(pointer), DefaultRootWindow(x), &root, &child, &rootX,
                                   &rootY, &winX, &winY, &buttons, &mods, &group);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!ok) {
        // The mask was zeroed before the call, so this test holds even if the query failed before
        // filling it in. Xlib allocates the mask and the caller frees it, on both paths.
        if (buttons.mask) XFree(buttons.mask);
        return std::nullopt;
    }
    std::vector<int> held;
    // X numbers buttons from 1, and mask_len counts bytes: a mask of 4 bytes is searched for
    // buttons 1 to 31.
    for (int button = 1; button < buttons.mask_len * 8; ++button)
        if (XIMaskIsSet(buttons.mask, button)) held.push_back(button);
    if (buttons.mask) XFree(buttons.mask);
    // The effective modifiers include latched and locked ones, so caps lock counts while it is on
    // and not just while its key is down.
    return Reading{rootX, rootY, unsigned(mods.effective), pressedButtonsFromX(held)};
}

Point PointerState::pointerLocation() const {
    if (const auto reading = read()) {
        // With a scale of 2, a root x of 3000 becomes 1500 before the layout turns it into
        // framework coordinates.
        const double scale = rootScale();
        return MonitorLayout::current().frameworkFromRoot({reading->rootX / scale, reading->rootY / scale});
    }
    // This path takes any GDK backend, not just X11. GDK's position is in scaled units already and
    // is not divided again.
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    if (!seat || !gdk_seat_get_pointer(seat)) return {};
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return MonitorLayout::current().frameworkFromRoot({double(x), double(y)});
}

std::uint64_t PointerState::modifierFlags() const {
    if (const auto reading = read()) return modifierFlagsFromX(reading->modifiers);
    // Without a reading the answer is the same as with no modifier held.
    return 0;
}

void PointerState::bindKeys() const {
    // The empty lists are set before the display is checked, so heldIn() can use them even when
    // nothing could be bound.
    boundKeys_.emplace();
    GdkDisplay* display = x11Display();
    if (!display) return;
    for (auto [keyCode, codes] : {std::pair{keycode::jisEisu, &boundKeys_->eisu}, std::pair{keycode::jisKana, &boundKeys_->kana}})
        for (guint keysym : keysymsFor(keyCode)) {
            GdkKeymapKey* keys = nullptr;
            gint count = 0;
            if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keysym, &keys, &count)) continue;
            // XQueryKeymap fills 32 bytes, which is 256 bits; a higher keycode would make heldIn()
            // read past the end of that array.
            for (gint i = 0; i < count; ++i)
                if (keys[i].keycode < 256) codes->push_back(keys[i].keycode);
            g_free(keys);
        }
}

// Tests the bit of each bound keycode: keycode 130 is bit 2 of byte 16. A key code other than
// jisEisu is taken for kana, so callers must have ruled out the rest.
bool PointerState::heldIn(const char down[32], std::uint16_t keyCode) const {
    if (!boundKeys_) bindKeys();
    const auto& codes = keyCode == keycode::jisEisu ? boundKeys_->eisu : boundKeys_->kana;
    return std::any_of(codes.begin(), codes.end(), [down](guint code) { return down[code / 8] & (1 << (code % 8)); });
}

bool PointerState::isKeyDown(std::uint16_t keyCode) const {
    GdkDisplay* display = x11Display();
    if (!display || keysymsFor(keyCode).empty()) return false;
    char down[32] = {};
    XQueryKeymap(gdk_x11_display_get_xdisplay(display), down);
    return heldIn(down, keyCode);
}

bool PointerState::changedSinceLastLook() {
    // Fields that cannot be read keep their defaults, so they compare equal from one look to the
    // next.
    Look look;
    // The root position is enough to compare, and needs no monitor layout (whose work areas are
    // round trips of their own).
    if (const auto reading = read()) {
        look.pointer = {reading->rootX, reading->rootY};
        look.modifiers = modifierFlagsFromX(reading->modifiers);
        look.buttons = reading->buttons;
    } else {
        // This is in framework coordinates, not root pixels. Looks are compared only with each
        // other, so the unit matters just when the source of the position changes.
        look.pointer = pointerLocation();
    }
    // One keymap for both keys.
    if (GdkDisplay* display = x11Display()) {
        char down[32] = {};
        XQueryKeymap(gdk_x11_display_get_xdisplay(display), down);
        look.eisu = heldIn(down, keycode::jisEisu);
        look.kana = heldIn(down, keycode::jisKana);
    }
    // The first look is compared with an empty optional and therefore counts as a change.
    const bool changed = lastLook_ != look;
    lastLook_ = look;
    return changed;
}

std::uint32_t PointerState::pressedMouseButtons() const {
    if (const auto reading = read()) return reading->buttons;
    return 0;
}

}  // namespace kestrune::platform::linuxdesktop
