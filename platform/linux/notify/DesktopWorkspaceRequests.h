#pragma once
// The workspace requests on a Linux desktop: addresses and files through GIO (the user's
// mimeapps.list), a file shown by the file manager (org.freedesktop.FileManager1), a running
// application raised through the window manager (EWMH), an installed one launched from its
// desktop entry, a search asked of KRunner. Each request is asynchronous or quick; a failing
// target is logged.

#include <gio/gio.h>

#include <vector>

#include "platform/api/WorkspaceRequests.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

class DesktopWorkspaceRequests : public WorkspaceRequests {
public:
    // Without a session bus, files are shown by opening their folder and there is no search.
    explicit DesktopWorkspaceRequests(GDBusConnection* sessionBus);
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
    GObjectRef<GCancellable> cancellable_ = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    std::vector<WorkspaceRequest> made_;
};

// Whether the X server's window manager raised a window of the process: the topmost of its
// top-level windows is asked to become active (source: a pager, so that it also is restored
// from being minimised). False when the process has no window or there is no display.
bool activateTopmostWindowOfProcess(std::int32_t processIdentifier);

}  // namespace kestrune::platform::linuxdesktop
