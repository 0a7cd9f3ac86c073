#pragma once

#include <filesystem>
#include <memory>

#include "platform/api/Platform.h"

namespace kestrune::platform::headless {

std::unique_ptr<Platform> createHeadlessPlatform(const std::filesystem::path& bundlePath);

}  // namespace kestrune::platform::headless
