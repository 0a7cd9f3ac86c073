#pragma once
// Installed applications and file icons, as every Linux desktop finds them: desktop entries in
// the XDG data folders (GIO) and the icon theme.

#include <filesystem>
#include <optional>
#include <string>

#include "Library/image/Image.h"

namespace kestrune::platform {

std::optional<std::filesystem::path> findApplicationPath(const std::string& name);
std::optional<Image> iconForPath(const std::filesystem::path& path);

}  // namespace kestrune::platform
