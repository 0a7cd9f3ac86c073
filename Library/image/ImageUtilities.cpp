// Placeholder until loading is written.
#include "Library/image/ImageUtilities.h"
namespace kestrune {
std::optional<Image> imageWithContentsOfFile(const std::string&) { return std::nullopt; }
std::optional<Image> imageWithContentsOfURL(const std::string&) { return std::nullopt; }
std::optional<Image> imageWithPathOrURL(const std::string&) { return std::nullopt; }
void setSizeWithMaxWidth(Image&, double, double) {}
}  // namespace kestrune
