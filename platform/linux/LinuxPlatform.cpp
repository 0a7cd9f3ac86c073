#include "platform/linux/LinuxPlatform.h"

#include "platform/linux/common/Buses.h"
#include "platform/linux/common/Display.h"

namespace kestrune::platform::linuxdesktop {

LinuxPlatform::LinuxPlatform(const std::filesystem::path& bundlePath)
    : shared_(bundlePath),
      sessionBus_(connectToBus(G_BUS_TYPE_SESSION)),
      runningApplications_(shared_.hostApplication(), sessionBus_.get()),
      workspace_(runningApplications_, sessionBus_.get()),
      menus_(shared_.runLoop),
      contextMenus_(menus_),
      tray_(TrayContext{sessionBus_.get(), shared_.bundle.bundleIdentifier(), shared_.bundle.name(), menus_}) {}

LinuxPlatform::~LinuxPlatform() = default;

std::optional<OpenMenu> LinuxPlatform::openMenu() const {
    if (auto shown = menus_.openMenu()) return shown;
    return tray_.openMenu();
}

std::unique_ptr<Platform> createLinuxPlatform(const std::filesystem::path& bundlePath) {
    openDisplay();
    return std::make_unique<LinuxPlatform>(bundlePath);
}

}  // namespace kestrune::platform::linuxdesktop
