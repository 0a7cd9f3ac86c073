// An application's icon, found by its name through the workspace.
#include "Library/text/PathUtilities.h"
#include "app/core/TarnwickAppDelegate.h"
#include "platform/api/Platform.h"

namespace kestrune {

std::optional<Image> TarnwickAppDelegate::iconImageWithPath(const std::string& applicationName) {
    const std::string name = stringByExpandingHomeFolderPrefix(applicationName);
    const std::optional<std::filesystem::path> path = platform_.workspace().fullPathForApplication(name);
    // An application that cannot be found has no icon; the caller changes nothing.
    if (!path) return std::nullopt;
    return platform_.workspace().iconForFile(*path);
}

}  // namespace kestrune
