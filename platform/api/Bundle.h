#pragma once
// The application bundle: DIR/Contents/Info.plist and DIR/Contents/Resources/Scripts/main.scpt.
// Info.plist is read once, at creation; a missing or unreadable one gives the fallbacks below.

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::platform {

class Bundle {
public:
    explicit Bundle(std::filesystem::path bundlePath);

    const std::filesystem::path& bundlePath() const { return bundlePath_; }
    std::filesystem::path infoPlistPath() const { return bundlePath_ / "Contents" / "Info.plist"; }
    std::filesystem::path resourcesPath() const { return bundlePath_ / "Contents" / "Resources"; }
    std::filesystem::path scriptsPath() const { return resourcesPath() / "Scripts"; }
    std::filesystem::path mainScriptPath() const { return scriptsPath() / "main.scpt"; }

    // CFBundleIdentifier; without one, "local.kestrune." followed by the folder name without
    // ".app", every character other than ASCII letters, digits, '-' and '.' replaced by '-'.
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // CFBundleName, else the folder name without ".app".
    const std::string& name() const { return name_; }
    // CFBundleShortVersionString, else CFBundleVersion, else empty.
    const std::string& version() const { return version_; }
    // Every CFBundleURLSchemes list of every CFBundleURLTypes entry, concatenated in order.
    const std::vector<std::string>& urlSchemes() const { return urlSchemes_; }

private:
    void readInfoPlist();

    std::filesystem::path bundlePath_;
    std::string bundleIdentifier_;
    std::string name_;
    std::string version_;
    std::vector<std::string> urlSchemes_;
};

}  // namespace kestrune::platform
