#pragma once
// Finding a sound by name: the bundle's resources first, then the desktop's sound theme (the
// freedesktop sound theme and sound naming conventions), then the classic system sound names
// mapped onto theme names.

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::platform::sound {

std::optional<std::filesystem::path> findSoundFile(const std::string& name, const std::filesystem::path& resources);

}  // namespace kestrune::platform::sound
