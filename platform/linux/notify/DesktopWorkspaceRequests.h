#pragma once
// The workspace requests on a Linux desktop: addresses and files through GIO (the user's
// mimeapps.list), a file shown by the file manager (org.freedesktop.FileManager1), applications
// raised and launched by the workspace's own actions, a search asked of KRunner. Each request is
// asynchronous or quick; a failing target is logged.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/api/WorkspaceRequests.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

// The workspace's actions on applications, handed in by the composition, so that a click acts on
// an application as the script's own commands do.
struct ApplicationActions {
    // Brings it to the front, restoring it when minimised; false when it has nothing to raise.
    std::function<bool(const RunningApplication&)> activate;
    // The installed application of that name, or nothing.
    std::function<std::optional<std::filesystem::path>(const std::string& name)> find;
    // Starts it, handing the user's activation token on.
    std::function<bool(const std::filesystem::path&, const LaunchContext&)> launch;
};

class DesktopWorkspaceRequests : public WorkspaceRequests {
public:
    // Without a session bus, files are shown by opening their folder and there is no search.
    DesktopWorkspaceRequests(GDBusConnection* sessionBus, ApplicationActions actions);
    ~DesktopWorkspaceRequests() override;
    DesktopWorkspaceRequests(const DesktopWorkspaceRequests&) = delete;
    DesktopWorkspaceRequests& operator=(const DesktopWorkspaceRequests&) = delete;

    void openURL(const std::string& url, const LaunchContext& context) override;
    void selectFile(const std::filesystem::path& path, const LaunchContext& context) override;
    void openFile(const std::filesystem::path& path, const LaunchContext& context) override;
    void activateApplication(const RunningApplication& application, const LaunchContext& context) override;
    void launchApplication(const std::string& name, const LaunchContext& context) override;
    void showSearchResults(const std::string& query, const LaunchContext& context) override;
    std::vector<WorkspaceRequest> requestsMade() const override { return made_; }

private:
    void record(std::string request, std::string target, const LaunchContext& context);

    GObjectRef<GDBusConnection> bus_;
    ApplicationActions actions_;
    GObjectRef<GCancellable> cancellable_ = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    std::vector<WorkspaceRequest> made_;
};

}  // namespace kestrune::platform::linuxdesktop
