/*
 * Reads window properties through Xlib on GDK's default display, which must be an X11 one. Each
 * reader copies what Xlib returns into standard containers and frees the Xlib buffer before it
 * returns. windowProcess combines them: the machine name first, then the process id the program
 * states, then the one the X server knows.
 */
#include "platform/linux/common/X11Properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <climits>

namespace kestrune::platform::linuxdesktop {

namespace {

// Errors of requests about a vanished window are expected, and must not reach GDK's handler,
// which would end the program.
class ErrorTrap {
public:
    // Pushes and pops must pair. Tying them to a scope pops the trap on every early return of the
    // readers too.
    ErrorTrap() { gdk_x11_display_error_trap_push(gdk_display_get_default()); }
    ~ErrorTrap() { gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default()); }
};

// Asked once and kept for the life of the process, so a later change of the host name is not
// noticed.
const std::string& thisMachine() {
    static const std::string name = [] {
        char host[HOST_NAME_MAX + 1] = {};
        // gethostname need not terminate a cut name; the zeroed array and the byte held back do.
        gethostname(host, sizeof host - 1);
        return std::string(host);
    }();
    return name;
}

std::optional<std::int32_t> resourceProcess(Window window) {
    int event = 0, error = 0;
    if (!XResQueryExtension(xDisplay(), &event, &error)) return std::nullopt;
    XResClientIdSpec clientId{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    ErrorTrap trap;
    if (XResQueryClientIds(xDisplay(), 1, &clientId, &count, &values) != Success) return std::nullopt;
    std::optional<std::int32_t> pid;
    // Takes the first positive process id and skips answers of other kinds. The server may know
    // none, and then the result stays empty.
    for (long i = 0; i < count && !pid; ++i)
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID && XResGetClientPid(&values[i]) > 0)
            pid = XResGetClientPid(&values[i]);
    XResClientIdsDestroy(count, values);
    return pid;
}

}  // namespace

Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
Window rootWindow() { return DefaultRootWindow(xDisplay()); }

Atom atomNamed(const char* name) { return gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), name); }

std::optional<std::vector<unsigned long>> cardinalsProperty(Window window, const char* name, Atom type) {
    ErrorTrap trap;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so this asks for the whole property. An absent property or
    // one of another type does not match the requested type and gives nothing.
    if (XGetWindowProperty(xDisplay(), window, atomNamed(name), 0, LONG_MAX / 4, False, type, &actualType, &format,
                           &count, &after, &data) != Success ||
        actualType != type || format != 32) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Xlib hands 32-bit items as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    // A property that exists without items gives an empty vector, not nullopt, so callers check
    // for both before they use front().
    std::vector<unsigned long> values(items, items + count);
    XFree(data);
    return values;
}

std::optional<std::string> textProperty(Window window, const char* name) {
    ErrorTrap trap;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 4096 units of four bytes, 16384 bytes; longer text is cut. Any type with 8-bit
    // items is accepted, and the bytes are not converted.
    if (XGetWindowProperty(xDisplay(), window, atomNamed(name), 0, 4096, False, AnyPropertyType, &actualType, &format,
                           &count, &after, &data) != Success ||
        actualType == None || format != 8) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}

std::optional<std::pair<std::string, std::string>> classHint(Window window) {
    ErrorTrap trap;
    XClassHint hint{};
    if (!XGetClassHint(xDisplay(), window, &hint)) return std::nullopt;
    // Either half may be null and then becomes an empty string. Xlib allocates the two separately,
    // so each is freed by itself.
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return names;
}

std::int32_t windowProcess(Window window) {
    // A process id means nothing on another machine, so this check comes first. A window that
    // names no machine is taken as local.
    if (const auto machine = textProperty(window, "WM_CLIENT_MACHINE"); machine && *machine != thisMachine()) return -1;
    if (const auto pid = cardinalsProperty(window, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty())
        return std::int32_t(pid->front());
    return resourceProcess(window).value_or(-1);
}

}  // namespace kestrune::platform::linuxdesktop
