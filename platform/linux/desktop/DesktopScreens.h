#pragma once
// The screens as GDK sees the monitors: frames and work areas (the visible frames), primary first.

#include <gdk/gdk.h>

#include <functional>
#include <map>
#include <memory>

#include "platform/api/Screens.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

class DesktopScreens : public Screens {
public:
    DesktopScreens();
    ~DesktopScreens() override;

    std::vector<Screen> screens() const override;
    // Told when monitors come, go or change their geometry, and when the work area changes (a
    // panel comes, goes or moves, or the user switches to a desktop with other panels).
    Handle observeScreenParameters(std::function<void()> changed) override;

private:
    struct Observers {
        std::map<int, std::function<void()>> byId;
        int nextId = 0;
        unsigned long workAreaAtom = 0;
        unsigned long currentDesktopAtom = 0;
    };
    static void notify(Observers& observers);
    // GDK reads the current desktop's work area afresh on every call but tells no one when it
    // changes; the root window's _NET_WORKAREA (one per desktop) and _NET_CURRENT_DESKTOP do.
    void watchWorkAreas();
    static GdkFilterReturn workAreaFilter(GdkXEvent* xevent, GdkEvent*, gpointer observers);

    GdkWindow* root_ = nullptr;

    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    SignalConnection monitorsChanged_;
    SignalConnection sizeChanged_;
};

}  // namespace kestrune::platform::linuxdesktop
