#pragma once
// The workspace until the desktop's running applications are followed: the host is the one
// running application (said once in the log), and installed applications and file icons come
// from the desktop entries and the icon theme as on every backend.

#include "platform/api/Workspace.h"

namespace kestrune::platform::linuxdesktop {

class HostOnlyWorkspace : public Workspace {
public:
    explicit HostOnlyWorkspace(RunningApplication host);

    std::vector<RunningApplication> runningApplications() const override { return {host_}; }
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    RunningApplication currentApplication() const override { return host_; }
    std::optional<std::filesystem::path> fullPathForApplication(const std::string& name) const override;
    std::optional<Image> iconForFile(const std::filesystem::path& path) const override;

private:
    RunningApplication host_;
};

}  // namespace kestrune::platform::linuxdesktop
