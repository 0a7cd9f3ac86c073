#pragma once
// The item as hosts show it: one pixmap per height, the image at its display size and then the
// title, drawn with Pango and Cairo in the theme's font and text colour.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Library/image/Image.h"
#include "Library/text/StyledText.h"

namespace kestrune::platform::linuxdesktop {

struct ItemPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;  // network byte order, width × height × 4
    friend bool operator==(const ItemPixmap&, const ItemPixmap&) = default;
};

struct ItemPicture {
    std::optional<Image> image;
    std::string title;
    std::optional<StyledText> attributedTitle;  // drawn in place of the title
    double length = -1;
    friend bool operator==(const ItemPicture&, const ItemPicture&) = default;
};

struct TextTheme {
    std::string font = "Sans 10";  // a Pango font description, sized for a 22-pixel bar
    double red = 0.18, green = 0.20, blue = 0.21, alpha = 1;
};

// The theme's label font and colour, read from GTK when it has a display; else the defaults.
TextTheme currentTextTheme();

// PNG bytes of the image at its display size (a menu item's icon-data); empty when it cannot
// be drawn.
std::vector<std::uint8_t> pngAtDisplaySize(const Image& image);

// One pixmap for each of pixmapHeights.
std::vector<ItemPixmap> renderItemPixmaps(const ItemPicture& picture, const TextTheme& theme);

}  // namespace kestrune::platform::linuxdesktop
