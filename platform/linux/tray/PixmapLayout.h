#pragma once
// The geometry and pixel format of the item's pixmaps: which heights hosts pick from, how wide
// each is for the item's length, and the StatusNotifierItem's ARGB32 in network byte order.

#include <array>
#include <cstdint>
#include <vector>

namespace kestrune::platform::linuxdesktop {

// Hosts pick the pixmap nearest their panel's size.
inline constexpr std::array<int, 5> pixmapHeights{16, 22, 24, 32, 48};
// The bar height the item's lengths and the theme's font size are meant for.
inline constexpr double referenceBarHeight = 22;

// A long title is cut off (with an ellipsis) so no pixmap is wider than this.
constexpr int maximumPixmapWidth(int height) { return height * 16; }

// Length 0 (or any negative length but variable and square) shows no item.
bool lengthHidesItem(double length);

// Square: height × height; fixed: length × height / 22; variable: the content's width, and
// square when there is no content, so an empty item can still be pointed at. Never wider than
// the cap, never narrower than one pixel.
int pixmapWidth(double length, int height, int contentWidth);

// From cairo's premultiplied ARGB32 in native words to A, R, G, B bytes, not premultiplied.
std::vector<std::uint8_t> networkOrderARGB(const unsigned char* data, int stride, int width, int height);

}  // namespace kestrune::platform::linuxdesktop
