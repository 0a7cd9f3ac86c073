#pragma once
// The desktop backend: the shared facilities, the X display (GTK), the session bus and the
// desktop's facilities, composed once. Facilities get what they share (the bus, the run loop, the
// menu presenter) handed in here; none reaches another's private header.

#include <filesystem>
#include <memory>

#include "platform/api/Platform.h"
#include "platform/common/SharedFacilities.h"
#include "platform/linux/accessibility/AtspiAccessibility.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/RunningApplications.h"
#include "platform/linux/desktop/ClipboardPasteboard.h"
#include "platform/linux/desktop/DesktopScreens.h"
#include "platform/linux/desktop/DesktopWorkspace.h"
#include "platform/linux/desktop/PointerState.h"
#include "platform/linux/input/X11Input.h"
#include "platform/linux/events/LinuxConfigurationStore.h"
#include "platform/linux/events/LinuxNotificationCenters.h"
#include "platform/linux/menus/GtkContextMenus.h"
#include "platform/linux/menus/GtkMenuPresenter.h"
#include "platform/linux/notify/DesktopWorkspaceRequests.h"
#include "platform/linux/notify/FreedesktopNotificationCenter.h"
#include "platform/linux/notify/GntpGrowl.h"
#include "platform/linux/tray/Tray.h"

namespace kestrune::platform::linuxdesktop {

class LinuxWebViews;

class LinuxPlatform : public Platform, private ObservedDesktop {
public:
    // GTK must be initialised (openDisplay) before.
    explicit LinuxPlatform(const std::filesystem::path& bundlePath);
    ~LinuxPlatform() override;

    RunLoop& runLoop() override { return shared_.runLoop; }
    SystemLog& systemLog() override { return shared_.systemLog; }
    UserDefaults& userDefaults() override { return shared_.userDefaults; }
    Bundle& bundle() override { return shared_.bundle; }
    Workspace& workspace() override { return workspace_; }
    Screens& screens() override { return screens_; }
    InputState& inputState() override { return inputState_; }
    Input& input() override { return input_; }
    Pasteboard& pasteboard() override { return pasteboard_; }
    StatusBar& statusBar() override { return tray_; }
    ContextMenus& contextMenus() override { return contextMenus_; }
    ObservedDesktop& observedDesktop() override { return *this; }
    LoginItems& loginItems() override { return shared_.loginItems; }
    SystemInfo& systemInfo() override { return shared_.systemInfo; }
    NotificationCenters& notificationCenters() override { return notificationCenters_; }
    ConfigurationStore& configurationStore() override { return configurationStore_; }
    UserNotificationCenter& userNotificationCenter() override { return notificationCenter_; }
    Growl& growl() override { return growl_; }
    WorkspaceRequests& workspaceRequests() override { return workspaceRequests_; }
    // The running applications and the screens advance the counter as they change; the input
    // state catches up here with what X has sent about the pointer and the keys.
    DesktopChanges& desktopChanges() override {
        inputState_.reportChanges();
        return shared_.desktopChanges;
    }
    WebViews& webViews() override;
    Sounds& sounds() override { return *sounds_; }
    Accessibility& accessibility() override { return accessibility_; }
    std::string backendName() const override { return "linux"; }

    // The session bus connection, or null when there is none (logged once).
    GDBusConnection* sessionBus() const { return sessionBus_.get(); }
    // The observable model behind the workspace, for the workspace notifications.
    RunningApplications& runningApplications() { return runningApplications_; }

private:
    std::optional<StatusItemLook> statusItem() const override { return tray_.statusItem(); }
    // The menu we show ourselves, else the tray item's menu while the tray host has it open.
    std::optional<OpenMenu> openMenu() const override;
    // What a notification's click does to applications, done as the workspace does it.
    ApplicationActions workspaceActions();

    SharedFacilities shared_;
    GObjectRef<GDBusConnection> sessionBus_;
    GObjectRef<GDBusConnection> systemBus_;
    RunningApplications runningApplications_;
    DesktopWorkspace workspace_;
    DesktopScreens screens_;
    PointerState inputState_;
    Handle screensChanged_;
    ClipboardPasteboard pasteboard_;
    GtkMenuPresenter menus_;
    GtkContextMenus contextMenus_;
    Tray tray_;
    FreedesktopNotificationCenter notificationCenter_;
    GntpGrowl growl_;
    DesktopWorkspaceRequests workspaceRequests_;
    LinuxNotificationCenters notificationCenters_;
    LinuxConfigurationStore configurationStore_;
    std::unique_ptr<LinuxWebViews> webViews_;  // WebKit stays out of this header
    X11Input input_;
    std::unique_ptr<Sounds> sounds_;  // on the desktop's audio output
    AtspiAccessibility accessibility_;
};

// Opens the display and composes the backend; throws BackendUnavailable, naming the display,
// when there is none.
std::unique_ptr<Platform> createLinuxPlatform(const std::filesystem::path& bundlePath);

}  // namespace kestrune::platform::linuxdesktop
