#pragma once
// The D-Bus application id of a bundle: its bundle identifier where D-Bus takes it as one, else
// the nearest id it takes.

#include <string>

namespace kestrune::platform::linuxdesktop {

// Characters outside [A-Za-z0-9_-] become "_", an element starting with a digit gets a "_"
// before it, empty elements go, and an id of fewer than two elements gets "local.kestrune."
// before it. A valid identifier is kept as it is.
std::string applicationIdFor(const std::string& bundleIdentifier);

// The object path GApplication uses for the id: "/org/example/App" for "org.example.App".
std::string objectPathForApplicationId(const std::string& applicationId);

}  // namespace kestrune::platform::linuxdesktop
