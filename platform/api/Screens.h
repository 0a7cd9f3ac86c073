#pragma once
// The screens, primary first, in framework coordinates (see Geometry.h).

#include <functional>
#include <vector>

#include "platform/api/Geometry.h"
#include "platform/api/Handle.h"

namespace kestrune::platform {

struct Screen {
    Rect frame;
    Rect visibleFrame;  // without the menu bar and the dock or panels
    friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
public:
    virtual ~Screens();
    virtual std::vector<Screen> screens() const = 0;
    // Called on the main thread after the screen list or a screen's frames changed.
    virtual Handle observeScreenParameters(std::function<void()> changed) = 0;
};

}  // namespace kestrune::platform
