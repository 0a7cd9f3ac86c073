/*
 * Works out how wide an item's pixmap is for a given height and converts cairo's pixels into the
 * bytes a StatusNotifierItem carries. The functions share no state.
 */
#include "platform/linux/tray/PixmapLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/api/StatusBar.h"

namespace kestrune::platform::linuxdesktop {

bool lengthHidesItem(double length) {
    // Written as !(length > 0) so that a NaN length hides the item too.
    return length != variableStatusItemLength && length != squareStatusItemLength && !(length > 0);
}

int pixmapWidth(double length, int height, int contentWidth) {
    double width = height;
    if (length == variableStatusItemLength) {
        if (contentWidth > 0) width = contentWidth;
    } else if (length != squareStatusItemLength && length > 0) {
        // A length of 44 at height 32 gives 44 × 32 / 22 = 64 pixels.
        width = std::round(length * height / referenceBarHeight);
    }
    return static_cast<int>(std::clamp(width, 1.0, double(maximumPixmapWidth(height))));
}

namespace {

// Alpha must not be 0. Half of it is added to round to nearest: channel 64 at alpha 128 gives
// 16384 / 128 = 128.
std::uint8_t unpremultiplied(std::uint32_t channel, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

std::vector<std::uint8_t> networkOrderARGB(const unsigned char* data, int stride, int width, int height) {
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4, 0);
    std::uint8_t* out = bytes.data();
    for (int y = 0; y < height; ++y) {
        // Rows are stride bytes apart, which may be more than width × 4.
        const unsigned char* row = data + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x, out += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + std::size_t(x) * 4, 4);
            const std::uint32_t alpha = pixel >> 24;
            // Skipping avoids a division by zero; the buffer began as zeros, so the pixel stays
            // fully transparent, and the loop still advances `out`.
            if (alpha == 0) continue;
            out[0] = static_cast<std::uint8_t>(alpha);
            out[1] = unpremultiplied((pixel >> 16) & 0xff, alpha);
            out[2] = unpremultiplied((pixel >> 8) & 0xff, alpha);
            out[3] = unpremultiplied(pixel & 0xff, alpha);
        }
    }
    return bytes;
}

}  // namespace kestrune::platform::linuxdesktop
