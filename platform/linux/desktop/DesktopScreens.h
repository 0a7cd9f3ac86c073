#pragma once
// The screens as GDK sees the monitors: frames and work areas (the visible frames), primary first.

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
    // Told when monitors come, go or change their geometry. Work areas are read afresh on every
    // screens() call; GDK reports no change of them.
    Handle observeScreenParameters(std::function<void()> changed) override;

private:
    struct Observers {
        std::map<int, std::function<void()>> byId;
        int nextId = 0;
    };
    static void notify(Observers& observers);

    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    SignalConnection monitorsChanged_;
    SignalConnection sizeChanged_;
};

}  // namespace kestrune::platform::linuxdesktop
