#pragma once
// The applications started when the user logs in: XDG autostart entries
// ($XDG_CONFIG_HOME/autostart/), one per application, named after its bundle identifier.

#include <filesystem>
#include <string>

namespace kestrune::platform {

class LoginItems {
public:
    // Entries for this application are named after the bundle identifier and start the
    // application through the running program.
    LoginItems(std::string bundleIdentifier, std::string displayName);

    // True when an enabled entry of ours starts the bundle at this path.
    bool contains(const std::filesystem::path& bundlePath) const;
    // Writes the entry, atomically. An entry of that name that starts something else is left
    // alone (and logged); an existing entry of ours is left as it is.
    void add(const std::filesystem::path& bundlePath);
    // Removes our entry for this bundle; a foreign entry of the same name stays.
    void remove(const std::filesystem::path& bundlePath);

    std::filesystem::path entryPath() const;

private:
    std::string bundleIdentifier_;
    std::string displayName_;
};

}  // namespace kestrune::platform
