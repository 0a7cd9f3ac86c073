/*
 * Looks up running applications by the text a script supplies, reading the workspace's list afresh
 * on each pass. Bundle identifiers are tried first, and names only when no identifier matches, so
 * an identifier match hides applications that merely bear that name. Nothing is cached between
 * calls.
 */
#include "app/automation/RunningApplicationsWithNameOrBundleIdentifier.h"

namespace kestrune {

namespace {

// "Foo" for ".../Foo.app" and ".../Foo.app/".
std::string bundleFileNameWithoutExtension(std::filesystem::path bundlePath) {
    // A trailing slash leaves the path with an empty file name. Taking the parent turns
    // "/Apps/Foo.app/" into "/Apps/Foo.app", whose stem is "Foo"; without this step the stem would
    // be empty.
    if (!bundlePath.has_filename()) bundlePath = bundlePath.parent_path();
    return bundlePath.stem().string();
}

bool isNamed(const platform::RunningApplication& application, const std::string& name) {
    if (application.localizedName == name) return true;
    // Both the URL and the path must be present before the path is dereferenced.
    return application.bundleURL && application.bundlePath &&
           bundleFileNameWithoutExtension(*application.bundlePath) == name;
}

}  // namespace

std::optional<std::string> bundleFileNameWithoutExtension(const platform::RunningApplication& application) {
    if (!application.bundlePath) return std::nullopt;
    return bundleFileNameWithoutExtension(*application.bundlePath);
}

std::vector<platform::RunningApplication> runningApplicationsWithNameOrBundleIdentifier(
    const platform::Workspace& workspace, const std::string& nameOrBundleIdentifier) {
    std::vector<platform::RunningApplication> found;
    for (const auto& application : workspace.runningApplications())
        if (application.bundleIdentifier == nameOrBundleIdentifier) found.push_back(application);
    if (!found.empty()) return found;
    return runningApplicationsWithName(workspace, nameOrBundleIdentifier);
}

std::vector<platform::RunningApplication> runningApplicationsWithName(const platform::Workspace& workspace,
                                                                      const std::string& name) {
    std::vector<platform::RunningApplication> found;
    for (const auto& application : workspace.runningApplications())
        if (isNamed(application, name)) found.push_back(application);
    return found;
}

}  // namespace kestrune
