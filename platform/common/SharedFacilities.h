#pragma once
// The facilities every backend has in common, built in the order that lets each one log.

#include <filesystem>

#include "platform/api/Bundle.h"
#include "platform/api/DesktopChanges.h"
#include "platform/api/LoginItems.h"
#include "platform/api/RunLoop.h"
#include "platform/api/SystemInfo.h"
#include "platform/api/SystemLog.h"
#include "platform/api/UserDefaults.h"
#include "platform/api/Workspace.h"

namespace kestrune::platform {

struct SharedFacilities {
    explicit SharedFacilities(const std::filesystem::path& bundlePath);

    // The host's own record in the workspace.
    RunningApplication hostApplication() const;

    Bundle bundle;
    SystemLog systemLog;
    RunLoop runLoop;
    UserDefaults userDefaults;
    SystemInfo systemInfo;
    LoginItems loginItems;
    // Handed to the facilities that report the pointer, input, screens and applications.
    DesktopChanges desktopChanges;
};

}  // namespace kestrune::platform
