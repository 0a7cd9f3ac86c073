#pragma once
// What the host asks of the desktop for the user: open an address or a file, show a file in the
// file manager, bring an application to the front, launch one, search. Each request returns at
// once; a target that fails is logged by the backend, and nothing is reported back.
// Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/Workspace.h"

namespace kestrune::platform {

// What a request started from a user's action carries to what it starts.
struct LaunchContext {
    // The desktop's activation token for the user's action, so the started program may take
    // the focus.
    std::optional<std::string> activationToken;
};

// A request as made, for the control channel's state.
struct WorkspaceRequest {
    std::string request;  // "openURL", "selectFile", "openFile", "activateApplication", ...
    std::string target;
    std::optional<std::string> activationToken;
    friend bool operator==(const WorkspaceRequest&, const WorkspaceRequest&) = default;
};

class WorkspaceRequests {
public:
    virtual ~WorkspaceRequests();

    // With the user's preferred application for the address's scheme or type.
    virtual void openURL(const std::string& url, const LaunchContext& context) = 0;
    // Shows the file selected in the file manager, or at least its folder.
    virtual void selectFile(const std::filesystem::path& path, const LaunchContext& context) = 0;
    virtual void openFile(const std::filesystem::path& path, const LaunchContext& context) = 0;
    // Raises the application's topmost window, restoring it when minimised.
    virtual void activateApplication(const RunningApplication& application, const LaunchContext& context) = 0;
    // Launches the installed application of that name (Workspace::fullPathForApplication).
    virtual void launchApplication(const std::string& name, const LaunchContext& context) = 0;
    // Shows the desktop's search results for the text.
    virtual void showSearchResults(const std::string& query, const LaunchContext& context) = 0;

    // Every request made so far, in order.
    virtual std::vector<WorkspaceRequest> requestsMade() const = 0;
};

}  // namespace kestrune::platform
