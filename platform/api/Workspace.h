#pragma once
// The running applications and the host's own application.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Library/image/Image.h"

namespace kestrune::platform {

struct RunningApplication {
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleIdentifier;
    std::int32_t processIdentifier = -1;
    std::optional<std::filesystem::path> bundlePath;
    // The file URL of bundlePath in absolute form ("file:///Applications/Foo.app/" for a folder).
    std::optional<std::string> bundleURL;
    bool active = false;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The file URL of a path, percent-escaped, with a trailing "/" when the path is a folder.
std::optional<std::string> fileURLForPath(const std::filesystem::path& path);

class Workspace {
public:
    virtual ~Workspace();
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // The active application, if any.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The host itself.
    virtual RunningApplication currentApplication() const = 0;
    // The installed application of that name (its desktop entry), or a path that exists.
    virtual std::optional<std::filesystem::path> fullPathForApplication(const std::string& name) const = 0;
    // The icon the desktop shows for the file (an application's own icon for its desktop entry),
    // 32 x 32 points.
    virtual std::optional<Image> iconForFile(const std::filesystem::path& path) const = 0;

    // What the host asks of other applications. Each answers whether the application was found
    // and asked, not whether it obeyed (a program may refuse to close).
    // Starts the installed application at the path fullPathForApplication gives.
    virtual bool launchApplication(const std::filesystem::path& path) = 0;
    // Brings its topmost window to the front, restoring it when minimised.
    virtual bool activateApplication(const RunningApplication& application) = 0;
    // Minimises its windows.
    virtual bool hideApplication(const RunningApplication& application) = 0;
    // Asks it to quit as the user's closing of its windows would.
    virtual bool terminateApplication(const RunningApplication& application) = 0;
};

}  // namespace kestrune::platform
