/*
 * Turns the host's bundle path into one absolute spelling, builds the facilities from it and
 * describes the host as a running application.
 */
#include "platform/common/SharedFacilities.h"

#include <unistd.h>

#include <system_error>

namespace kestrune::platform {

namespace {

std::filesystem::path absoluteBundlePath(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    // Resolves dots by text alone, without following symbolic links: "/a/./b/../Foo.app/" becomes
    // "/a/Foo.app/".
    absolute = absolute.lexically_normal();
    // "Foo.app/" names the same bundle as "Foo.app".
    if (!absolute.has_filename() && absolute.has_parent_path()) absolute = absolute.parent_path();
    return absolute;
}

}  // namespace

// Construction follows the declaration order in the struct: bundle comes first because others take
// its name and identifier, and systemLog precedes userDefaults, which may log while loading.
SharedFacilities::SharedFacilities(const std::filesystem::path& bundlePath)
    : bundle(absoluteBundlePath(bundlePath)),
      systemLog(bundle.name()),
      userDefaults(UserDefaults::fileForBundleIdentifier(bundle.bundleIdentifier())),
      loginItems(bundle.bundleIdentifier(), bundle.name()) {}

RunningApplication SharedFacilities::hostApplication() const {
    RunningApplication host;
    host.localizedName = bundle.name();
    host.bundleIdentifier = bundle.bundleIdentifier();
    host.processIdentifier = std::int32_t(::getpid());
    host.bundlePath = bundle.bundlePath();
    host.bundleURL = fileURLForPath(bundle.bundlePath());
    return host;
}

}  // namespace kestrune::platform
