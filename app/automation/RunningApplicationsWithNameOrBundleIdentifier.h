#pragma once
// Running applications by the name a script gives them, wherever a script names an application.

#include <optional>
#include <string>
#include <vector>

#include "platform/api/Workspace.h"

namespace kestrune {

// "Foo" for an application at ".../Foo.app"; none for one without a bundle path.
std::optional<std::string> bundleFileNameWithoutExtension(const platform::RunningApplication& application);

// The applications with that exact bundle identifier; when there are none, those of that name
// (runningApplicationsWithName). Possibly empty.
std::vector<platform::RunningApplication> runningApplicationsWithNameOrBundleIdentifier(
    const platform::Workspace& workspace, const std::string& nameOrBundleIdentifier);

// In the workspace's order, each application whose localized name is the text or, failing that,
// whose bundle's file name without extension is. Exact, case-sensitive comparisons; an
// application without a bundle URL is compared by its localized name only.
std::vector<platform::RunningApplication> runningApplicationsWithName(const platform::Workspace& workspace,
                                                                      const std::string& name);

}  // namespace kestrune
