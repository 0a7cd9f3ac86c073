/*
 * Keeps the host's record as the one known application and logs that limit at construction; paths
 * and icons come from the shared lookup functions, so those answers do not depend on following
 * other programs.
 */
#include "platform/linux/desktop/HostOnlyWorkspace.h"

#include "Library/Log.h"
#include "platform/common/ApplicationLookup.h"

namespace kestrune::platform::linuxdesktop {

HostOnlyWorkspace::HostOnlyWorkspace(RunningApplication host) : host_(std::move(host)) {
    log::write("Desktop: other running applications are not followed yet; the host is the only one listed");
}

std::optional<std::filesystem::path> HostOnlyWorkspace::fullPathForApplication(const std::string& name) const {
    return findApplicationPath(name);
}

std::optional<Image> HostOnlyWorkspace::iconForFile(const std::filesystem::path& path) const { return iconForPath(path); }

}  // namespace kestrune::platform::linuxdesktop
