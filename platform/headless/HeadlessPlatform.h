#pragma once

#include <filesystem>
#include <memory>

#include "platform/api/Platform.h"

namespace kestrune::platform::headless {

std::unique_ptr<Platform> createHeadlessPlatform(const std::filesystem::path& bundlePath);

// Puts another sound facility in place of the GStreamer one (a test's recording fake); false on
// another backend. Sounds handed out by the previous facility must be gone already.
bool useSounds(Platform& platform, std::unique_ptr<Sounds> sounds);

}  // namespace kestrune::platform::headless
