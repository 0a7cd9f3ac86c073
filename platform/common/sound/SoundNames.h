#pragma once
// Finding a sound by name: the bundle's resources first, then the desktop's sound theme (the
// freedesktop Sound Theme and Sound Naming specifications), then the classic system sound names
// mapped onto theme names.

#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::platform::sound {

std::optional<std::filesystem::path> findSoundFile(const std::string& name, const std::filesystem::path& resources);

}  // namespace kestrune::platform::sound
