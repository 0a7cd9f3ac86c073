#pragma once
// Recognising encoded image bytes (PNG, JPEG, GIF, SVG, ... whatever gdk-pixbuf's loaders read)
// without a display.

#include <optional>
#include <string>
#include <string_view>

#include "Library/image/Image.h"

namespace kestrune {

struct DecodedImage {
    std::optional<ImageSize> pixelSize;
    std::string failure;  // why the bytes are no image, for the log
};

// The bytes are decoded in full, so a truncated or corrupt image is refused here rather than when
// it is drawn. Images claiming more pixels than the host would ever show are refused before they
// are decoded.
DecodedImage decodeImage(std::string_view bytes);

}  // namespace kestrune
