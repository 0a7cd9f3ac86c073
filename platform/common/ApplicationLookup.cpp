// Placeholder until the lookup is written.
#include "platform/common/ApplicationLookup.h"
namespace kestrune::platform {
std::optional<std::filesystem::path> findApplicationPath(const std::string&) { return std::nullopt; }
std::optional<Image> iconForPath(const std::filesystem::path&) { return std::nullopt; }
}  // namespace kestrune::platform
