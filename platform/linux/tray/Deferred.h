#pragma once
// Work the tray runs on a later turn of the main loop: handlers of calls that are replied to
// first, and that may remove the very object the call reached.

#include <functional>
#include <memory>

namespace kestrune::platform::linuxdesktop {

// Runs fn soon on the default main context, unless guard has gone by then.
void runSoon(std::weak_ptr<void> guard, std::function<void()> fn);
// Runs fn soon whatever happens to its caller.
void runSoon(std::function<void()> fn);

}  // namespace kestrune::platform::linuxdesktop
