#pragma once
// The composition root: the platform backend, the event manager, the script engine and the
// delegate, wired together for one bundle, and the run of the application from launch to exit.

#include <filesystem>
#include <memory>

#include "Library/events/EventManager.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Handle.h"
#include "platform/api/Platform.h"

namespace kestrune {

struct HostOptions {
    std::filesystem::path bundlePath;
    platform::Choice platformChoice = platform::Choice::Automatic;
};

class Host {
public:
    explicit Host(const HostOptions& options);
    ~Host();

    platform::Platform& platform() { return *platform_; }
    TarnwickAppDelegate& delegate() { return *delegate_; }
    EventManager& eventManager() { return eventManager_; }

    // Start-up and both launch handlers.
    void launch();
    // Turns the run loop until the application is asked to terminate.
    void runUntilTerminated();
    // The shutdown sequence; runs once.
    void terminate();

private:
    std::unique_ptr<platform::Platform> platform_;
    EventManager eventManager_;
    std::unique_ptr<ScriptEngine> engine_;
    std::unique_ptr<TarnwickAppDelegate> delegate_;
    // SIGTERM, SIGINT and SIGHUP quit as the script's quit does, so properties and the store are
    // saved.
    platform::Handle terminationSignals_;
};

}  // namespace kestrune
