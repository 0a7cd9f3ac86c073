#include "platform/linux/desktop/DesktopScreens.h"

#include <gdk/gdk.h>

#include <vector>

#include "platform/linux/common/MonitorLayout.h"

namespace kestrune::platform::linuxdesktop {

DesktopScreens::DesktopScreens() {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    auto callback = +[](GdkScreen*, gpointer observers) { notify(*static_cast<Observers*>(observers)); };
    monitorsChanged_ = SignalConnection(screen, g_signal_connect(screen, "monitors-changed", G_CALLBACK(callback), observers_.get()));
    sizeChanged_ = SignalConnection(screen, g_signal_connect(screen, "size-changed", G_CALLBACK(callback), observers_.get()));
}

DesktopScreens::~DesktopScreens() = default;

std::vector<Screen> DesktopScreens::screens() const { return MonitorLayout::current().screens(); }

Handle DesktopScreens::observeScreenParameters(std::function<void()> changed) {
    const int id = observers_->nextId++;
    observers_->byId.emplace(id, std::move(changed));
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
            const auto fn = it->second;
            fn();
        }
}

}  // namespace kestrune::platform::linuxdesktop
