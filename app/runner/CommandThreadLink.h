#pragma once
// What a command's thread holds of the host. Every call hops to the main thread through the run
// loop and waits there until it has run. The delegate releases the link when it is destroyed;
// from then on calls are dropped with a line on standard error (the system log may be gone), so
// a thread that outlives the host never reaches a destroyed delegate or run loop.

#include <memory>
#include <string>

#include "app/runner/CommandModes.h"

namespace kestrune {
class TarnwickAppDelegate;
namespace platform {
class RunLoop;
}
}  // namespace kestrune

namespace kestrune::runner {

class CommandThreadLink {
public:
    CommandThreadLink();
    ~CommandThreadLink();
    CommandThreadLink(const CommandThreadLink&) = delete;
    CommandThreadLink& operator=(const CommandThreadLink&) = delete;

    // Main thread, before the first command starts.
    void connect(TarnwickAppDelegate& delegate, platform::RunLoop& runLoop);
    // The services a new command thread uses; they stay valid after the link is released.
    std::shared_ptr<CommandThreadServices> services() const;

private:
    struct State;
    class MainThreadServices;
    std::shared_ptr<State> state_;
    std::shared_ptr<MainThreadServices> services_;
};

}  // namespace kestrune::runner
