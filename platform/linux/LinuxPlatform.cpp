/*
 * Builds the Linux desktop backend as one object and wires its parts to each other.
 * createLinuxPlatform opens the display and then constructs the platform, which connects to both
 * buses and hands the connections, the run loop and the running applications to the parts that
 * need them. Requests to activate or launch an application travel as lambdas that end in
 * workspace_. A change of the screens advances the shared change counter.
 */
#include "platform/linux/LinuxPlatform.h"

#include "platform/common/sound/GStreamerSounds.h"
#include "platform/linux/common/Buses.h"
#include "platform/linux/common/Display.h"
#include "platform/linux/web/LinuxWebViews.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// The host's name on its notifications, as its Growl registration names it.
NotificationSender notificationSender(const SharedFacilities& shared) {
    const RunningApplication host = shared.hostApplication();
    std::string name = host.localizedName.value_or("");
    // A missing and an empty localized name both fall back to the bundle's file name without its
    // extension, so a bundle at apps/Example.app is named Example.
    if (name.empty()) name = shared.bundle.bundlePath().filename().replace_extension().string();
    return {name, shared.bundle.bundleIdentifier()};
}

}  // namespace

// Members are built in the order the header declares them, whatever the order here. Moving a bus,
// runningApplications_ or menus_ below its users there would hand them something not yet built.
LinuxPlatform::LinuxPlatform(const std::filesystem::path& bundlePath)
    : shared_(bundlePath),
      sessionBus_(connectToBus(G_BUS_TYPE_SESSION)),
      systemBus_(connectToBus(G_BUS_TYPE_SYSTEM)),
      runningApplications_(shared_.hostApplication(), sessionBus_.get(), shared_.desktopChanges),
      workspace_(runningApplications_, sessionBus_.get()),
      inputState_(shared_.desktopChanges),
      menus_(shared_.runLoop),
      contextMenus_(menus_),
      tray_(TrayContext{sessionBus_.get(), shared_.bundle.bundleIdentifier(), shared_.bundle.name(), menus_}),
      notificationCenter_(sessionBus_.get(), shared_.runLoop, notificationSender(shared_)),
      workspaceRequests_(sessionBus_.get(), workspaceActions()),
      notificationCenters_(NotificationBuses{sessionBus_.get(), systemBus_.get(), shared_.bundle.name()},
                           runningApplications_),
      configurationStore_(systemBus_.get(), shared_.runLoop),
      webViews_(std::make_unique<LinuxWebViews>(shared_.runLoop, shared_.bundle.bundleIdentifier())),
      input_(shared_.runLoop, [this](const RunningApplication& application) {
          return workspace_.activateApplication(application);
      }),
      sounds_(sound::createGStreamerSounds(shared_.runLoop, shared_.bundle, sound::SoundOutput::Desktop)),
      accessibility_(shared_.runLoop, sessionBus_.get(), runningApplications_, [this](std::int32_t process) {
          // A process id that is not in the current list activates nothing and gives false.
          for (const RunningApplication& application : runningApplications_.applications())
              if (application.processIdentifier == process) return workspace_.activateApplication(application);
          return false;
      }) {
    screensChanged_ = screens_.observeScreenParameters([this] { shared_.desktopChanges.changed(); });
}

// Defined here because deleting webViews_ needs the full LinuxWebViews type, which the header only
// declares.
LinuxPlatform::~LinuxPlatform() = default;

WebViews& LinuxPlatform::webViews() { return *webViews_; }

ApplicationActions LinuxPlatform::workspaceActions() {
    // The lambdas keep this and are made while the constructor still runs, so workspace_ has to be
    // declared before the members that receive them.
    return {[this](const RunningApplication& application) { return workspace_.activateApplication(application); },
            [this](const std::string& name) { return workspace_.fullPathForApplication(name); },
            [this](const std::filesystem::path& path, const LaunchContext& context) {
                return workspace_.launchApplication(path, context);
            }};
}

std::optional<OpenMenu> LinuxPlatform::openMenu() const {
    if (auto shown = menus_.openMenu()) return shown;
    return tray_.openMenu();
}

std::unique_ptr<Platform> createLinuxPlatform(const std::filesystem::path& bundlePath) {
    openDisplay();
    return std::make_unique<LinuxPlatform>(bundlePath);
}

}  // namespace kestrune::platform::linuxdesktop
