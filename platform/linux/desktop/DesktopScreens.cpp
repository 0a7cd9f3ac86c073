/*
 * Tells observers that the screens may have changed. Two GdkScreen signals and a filter on the
 * root window's X events all end in notify, which calls the registered functions. The callbacks
 * get the shared Observers block, not the object, and screens() asks for the layout anew at each
 * call.
 */
#include "platform/linux/desktop/DesktopScreens.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <vector>

#include "platform/linux/common/MonitorLayout.h"

namespace kestrune::platform::linuxdesktop {

DesktopScreens::DesktopScreens() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    auto callback = +[](GdkScreen*, gpointer observers) { notify(*static_cast<Observers*>(observers)); };
    monitorsChanged_ = SignalConnection(screen, g_signal_connect(screen, "monitors-changed", G_CALLBACK(callback), observers_.get()));
    sizeChanged_ = SignalConnection(screen, g_signal_connect(screen, "size-changed", G_CALLBACK(callback), observers_.get()));
    watchWorkAreas();
}

DesktopScreens::~DesktopScreens() {
    // The filter holds a raw pointer to the observers, so it must go before they do. GDK finds it
    // by the same pair of function and data that was added.
    if (root_) gdk_window_remove_filter(root_, &workAreaFilter, observers_.get());
}

GdkFilterReturn DesktopScreens::workAreaFilter(GdkXEvent* xevent, GdkEvent*, gpointer observers) {
    const auto* event = static_cast<const XEvent*>(static_cast<void*>(xevent));
    auto& told = *static_cast<Observers*>(observers);
    if (event->type == PropertyNotify &&
        (event->xproperty.atom == told.workAreaAtom || event->xproperty.atom == told.currentDesktopAtom))
        notify(told);
    // We only listen; GDK must still handle the event itself.
    return GDK_FILTER_CONTINUE;
}

void DesktopScreens::watchWorkAreas() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    root_ = gdk_get_default_root_window();
    observers_->workAreaAtom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
    observers_->currentDesktopAtom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_CURRENT_DESKTOP");
    // Adds to the present mask, since setting the property bit alone would drop the events already
    // selected.
    gdk_window_set_events(root_, GdkEventMask(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root_, &workAreaFilter, observers_.get());
}

std::vector<Screen> DesktopScreens::screens() const { return MonitorLayout::current().screens(); }

Handle DesktopScreens::observeScreenParameters(std::function<void()> changed) {
    const int id = observers_->nextId++;
    observers_->byId.emplace(id, std::move(changed));
    // The weak pointer lets a handle outlive this object; letting go of it then does nothing.
    return Handle([observers = std::weak_ptr<Observers>(observers_), id] {
        if (auto live = observers.lock()) live->byId.erase(id);
    });
}

void DesktopScreens::notify(Observers& observers) {
    // An observer may unsubscribe itself or others while we notify.
    std::vector<int> ids;
    for (const auto& [id, fn] : observers.byId) ids.push_back(id);
    for (int id : ids)
        if (const auto it = observers.byId.find(id); it != observers.byId.end() && it->second) {
            // A copy, because an observer that unsubscribes itself destroys the stored function
            // while it runs.
            const auto fn = it->second;
            fn();
        }
}

}  // namespace kestrune::platform::linuxdesktop
