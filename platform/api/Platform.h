#pragma once
// The stand-ins for the desktop facilities the host relies on. The core includes only
// platform/api/; a backend (headless now, a Linux desktop one later) implements the facilities
// that depend on the desktop, while the run loop, log, defaults, bundle and machine figures are
// shared by every backend.
//
// Lifetime: objects handed out (status items, handles) must be released before the Platform.
//
// Shapes worth knowing: the shared facilities (login items among them) are concrete classes, not
// interfaces; repeating timers are RunLoop::scheduleRepeating; the screen change notification is
// Screens::observeScreenParameters; the status item is a StatusItem owned by whoever asked for
// it (destroying it removes it from the bar); UserDefaults::objectForKey answers a const value;
// menus are shared model objects (Menu.h) that a backend shows without changing them;
// desktopChanges() is one counter in the shared facilities that every facility reporting the
// pointer, input, screens or applications advances when what it reports changes.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/api/Accessibility.h"
#include "platform/api/Bundle.h"
#include "platform/api/ContextMenus.h"
#include "platform/api/DesktopChanges.h"
#include "platform/api/ObservedDesktop.h"
#include "platform/api/Growl.h"
#include "platform/api/Input.h"
#include "platform/api/InputState.h"
#include "platform/api/LoginItems.h"
#include "platform/api/Pasteboard.h"
#include "platform/api/RunLoop.h"
#include "platform/api/Screens.h"
#include "platform/api/Sounds.h"
#include "platform/api/StatusBar.h"
#include "platform/api/SystemNotifications.h"
#include "platform/api/SystemInfo.h"
#include "platform/api/SystemLog.h"
#include "platform/api/UserDefaults.h"
#include "platform/api/WebViews.h"
#include "platform/api/UserNotificationCenter.h"
#include "platform/api/Workspace.h"
#include "platform/api/WorkspaceRequests.h"

namespace kestrune::platform {

class Platform {
public:
    virtual ~Platform();

    virtual RunLoop& runLoop() = 0;
    virtual SystemLog& systemLog() = 0;
    virtual UserDefaults& userDefaults() = 0;
    virtual Bundle& bundle() = 0;
    virtual Workspace& workspace() = 0;
    virtual Screens& screens() = 0;
    virtual InputState& inputState() = 0;
    // Key names, hot keys and synthesized keyboard and mouse input.
    virtual Input& input() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual StatusBar& statusBar() = 0;
    virtual ContextMenus& contextMenus() = 0;
    // What the control channel's state shows of the tray item and the open menu.
    virtual ObservedDesktop& observedDesktop() = 0;
    virtual LoginItems& loginItems() = 0;
    virtual SystemInfo& systemInfo() = 0;
    virtual NotificationCenters& notificationCenters() = 0;
    virtual ConfigurationStore& configurationStore() = 0;
    virtual WebViews& webViews() = 0;
    virtual UserNotificationCenter& userNotificationCenter() = 0;
    virtual Growl& growl() = 0;
    virtual WorkspaceRequests& workspaceRequests() = 0;
    // Advanced by the backend whenever the pointer, keys and buttons, screens or applications
    // change (DesktopChanges.h).
    virtual DesktopChanges& desktopChanges() = 0;
    virtual Sounds& sounds() = 0;
    // Other programs' user interfaces and their notifications.
    virtual Accessibility& accessibility() = 0;
    virtual std::string backendName() const = 0;
};

enum class Choice { Automatic, Headless, Linux };

// A backend that was asked for by name and cannot run here (the desktop one without a display).
class BackendUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the backend on the calling thread, which becomes the main thread.
// KESTRUNE_PLATFORM=headless|linux overrides the choice; Automatic picks linux when DISPLAY or
// WAYLAND_DISPLAY is set, else headless. An automatic choice whose display cannot be opened falls
// back to headless with one log line; a backend named by the caller or the environment that
// cannot run throws BackendUnavailable, whose message names the display.
// Whether that choice, with KESTRUNE_PLATFORM, is the headless desktop before any display is
// tried. The headless desktop is sealed: it claims no instance on the session bus.
bool choosesHeadless(Choice choice);

std::unique_ptr<Platform> createPlatform(const std::filesystem::path& bundlePath, Choice choice = Choice::Automatic);

}  // namespace kestrune::platform
