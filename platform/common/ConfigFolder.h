#pragma once
// The user's configuration folder and the file names the host derives from a bundle identifier.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::platform {

// $XDG_CONFIG_HOME, else ~/.config; never a shared folder.
std::filesystem::path configHome();

// The bundle identifier comes from the bundle's Info.plist, outside the host's control: the name
// keeps only characters that cannot leave a folder or hide the file.
std::string fileNameStemFor(std::string_view bundleIdentifier);

}  // namespace kestrune::platform
