#pragma once
// The workspace of the X11 desktop: the running applications from the shared model, installed
// applications and file icons from the desktop entries and the icon theme, and the host's
// actions on other applications through the window manager (EWMH messages) and the session bus.

#include "platform/api/Workspace.h"
#include "platform/api/WorkspaceRequests.h"
#include "platform/linux/common/RunningApplications.h"

namespace kestrune::platform::linuxdesktop {

class DesktopWorkspace : public Workspace {
public:
    DesktopWorkspace(RunningApplications& model, GDBusConnection* bus) : model_(model), bus_(bus) {}

    std::vector<RunningApplication> runningApplications() const override { return model_.applications(); }
    std::optional<RunningApplication> frontmostApplication() const override;
    RunningApplication currentApplication() const override;
    std::optional<std::filesystem::path> fullPathForApplication(const std::string& name) const override;
    std::optional<Image> iconForFile(const std::filesystem::path& path) const override;

    // A desktop entry launches with GIO, as a launcher does; a bundle folder runs in this program.
    bool launchApplication(const std::filesystem::path& path) override;
    // The same for a user's action elsewhere (a notification's click), whose activation token
    // the started program gets.
    bool launchApplication(const std::filesystem::path& path, const LaunchContext& context);
    // _NET_ACTIVE_WINDOW to the topmost window (which the window manager restores); a windowless
    // bus program gets org.freedesktop.Application.Activate.
    bool activateApplication(const RunningApplication& application) override;
    // Each window iconified.
    bool hideApplication(const RunningApplication& application) override;
    // _NET_CLOSE_WINDOW to each window; a windowless bus program's "quit" action, else SIGTERM.
    // The host is not terminated this way: it quits through its own quit.
    bool terminateApplication(const RunningApplication& application) override;

private:
    void callApplication(const std::string& busName, const char* method, GVariant* parameters,
                         std::int32_t pidOnFailure) const;

    RunningApplications& model_;
    GDBusConnection* bus_;
};

}  // namespace kestrune::platform::linuxdesktop
