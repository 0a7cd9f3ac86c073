#pragma once
// Installed applications and file icons, as every Linux desktop finds them: desktop entries in
// the XDG data folders (GIO) and the icon theme (GTK). Main thread only, as GTK is.

#include <filesystem>
#include <optional>
#include <string>

#include "Library/image/Image.h"

namespace kestrune::platform {

// An absolute path that exists is itself. Otherwise the desktop entry file of the installed
// application whose Name is the name, else whose desktop id (without ".desktop") is, else whose
// Name is it without regard to case. Entries the desktop does not display (NoDisplay) count: they
// are installed all the same. Hidden entries do not: to the desktop they are deleted ones.
std::optional<std::filesystem::path> findApplicationPath(const std::string& name);

// The icon the desktop shows for the file, displayed at 32 x 32 points: a desktop entry's own
// icon, or the icon of the file's type.
std::optional<Image> iconForPath(const std::filesystem::path& path);

}  // namespace kestrune::platform
