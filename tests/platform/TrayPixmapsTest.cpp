// The tray item's pixmaps: what hosts read as IconPixmap.
#include "platform/linux/tray/TrayPixmaps.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Library/Log.h"
#include "platform/api/StatusBar.h"
#include "platform/linux/tray/PixmapLayout.h"

namespace kestrune::platform::linuxdesktop {
namespace {

// Renders tray item pictures and checks the resulting ARGB bytes and sizes directly, without a
// tray host. solidImage encodes one colour as a PNG in memory for use as an item's image;
// renderItemPixmaps turns the picture into one pixmap per entry of pixmapHeights, and pixelAt and
// hasInk read the bytes back. Tests rely on the order of those heights: index 1 is 22 pixels high
// and index 4 is 48. Natural title widths depend on the installed fonts, so they are checked
// against bounds and not exact numbers.
Image solidImage(guint32 rgba, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    auto bytes = std::make_shared<const std::string>(buffer, size);
    g_free(buffer);
    return Image("solid.png", bytes, {double(width), double(height)});
}

std::array<std::uint8_t, 4> pixelAt(const ItemPixmap& pixmap, int x, int y) {
    std::array<std::uint8_t, 4> pixel;
    // Rows follow each other without padding, four bytes to a pixel. In a pixmap 22 wide, x 2 and
    // y 1 start at byte (22 + 2) * 4 = 96.
    std::memcpy(pixel.data(), pixmap.argb.data() + (std::size_t(y) * pixmap.width + x) * 4, 4);
    return pixel;
}

bool hasInk(const ItemPixmap& pixmap) {
    // Stepping by four from zero visits only the alpha bytes, so a fully transparent pixel counts
    // as empty whatever its colour bytes hold.
    for (std::size_t i = 0; i < pixmap.argb.size(); i += 4)
        if (pixmap.argb[i] != 0) return true;
    return false;
}

TEST(TrayPixmaps, ArgbIsInNetworkByteOrderAndNotPremultiplied) {
    // Cairo's words: opaque red, and half-transparent green premultiplied to 0x80 of green.
    const std::uint32_t words[2] = {0xffff0000u, 0x80008000u};
    // The stride is 8 bytes for 2 pixels in 1 row. Cairo's words are in the machine's byte order,
    // while the result must start with alpha on any machine. The second pixel's green is divided
    // by its alpha again: 0x80 * 255 / 0x80 gives 0xff.
    const auto bytes = networkOrderARGB(reinterpret_cast<const unsigned char*>(words), 8, 2, 1);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xff, 0xff, 0x00, 0x00, 0x80, 0x00, 0xff, 0x00}));
}

TEST(TrayPixmaps, OnePixmapPerHeightWithTheImageAtItsDisplaySizeThenTheTitle) {
    ItemPicture picture;
    picture.image = solidImage(0xff0000ff, 44, 44);
    // The bitmap stays 44 pixels wide while its display size becomes 18 points, so the checks
    // below fail if the pixel size is used for layout.
    picture.image->setSize({18, 18});  // points, at a 22-point bar
    picture.title = "Mail";
    const auto pixmaps = renderItemPixmaps(picture, TextTheme{});
    ASSERT_EQ(pixmaps.size(), pixmapHeights.size());
    for (std::size_t i = 0; i < pixmaps.size(); ++i) {
        const ItemPixmap& pixmap = pixmaps[i];
        SCOPED_TRACE(pixmap.height);
        EXPECT_EQ(pixmap.height, pixmapHeights[i]);
        EXPECT_EQ(pixmap.argb.size(), std::size_t(pixmap.width) * pixmap.height * 4);
        // Points scale by height over 22: the side is 18 pixels at height 22 and 39 at height 48,
        // where 39.27 is rounded.
        const int imageSide = int(std::lround(18.0 * pixmap.height / 22));
        EXPECT_GT(pixmap.width, imageSide + 4) << "the title follows the image";
        // The middle of the image is opaque red, in A, R, G, B order.
        EXPECT_EQ(pixelAt(pixmap, imageSide / 2, pixmap.height / 2), (std::array<std::uint8_t, 4>{0xff, 0xff, 0, 0}));
    }
}

TEST(TrayPixmaps, WidthFollowsTheLength) {
    ItemPicture picture;
    picture.title = "A title of some length";
    struct Case {
        double length;
        int expectedWidthAt22;  // 0: the title's natural width
    };
    // The title is wider than 11 points, so that row shows a fixed length cutting the title and
    // not growing to fit it.
    const Case cases[] = {{squareStatusItemLength, 22}, {44, 44}, {11, 11}, {variableStatusItemLength, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        picture.length = c.length;
        const auto pixmaps = renderItemPixmaps(picture, TextTheme{});
        const ItemPixmap& at22 = pixmaps[1];
        if (c.expectedWidthAt22) {
            EXPECT_EQ(at22.width, c.expectedWidthAt22);
        } else {
            EXPECT_GT(at22.width, 60);
        }
        // A fixed length scales with the height: 44 points are 96 pixels at 48.
        if (c.length == 44) {
            // 44 * 48 / 22 = 96. The square length instead follows the height itself, giving 48
            // below.
            EXPECT_EQ(pixmaps[4].width, 96);
        }
        if (c.length == squareStatusItemLength) {
            EXPECT_EQ(pixmaps[4].width, 48);
        }
    }
}

TEST(TrayPixmaps, AnEmptyItemIsATransparentSquareStillThereToPointAt) {
    // With no image, title or length set, the width still equals the height, which leaves the host
    // an area to click.
    const auto pixmaps = renderItemPixmaps(ItemPicture{}, TextTheme{});
    for (const auto& pixmap : pixmaps) {
        EXPECT_EQ(pixmap.width, pixmap.height);
        EXPECT_FALSE(hasInk(pixmap));
    }
}

TEST(TrayPixmaps, AHugeTitleIsCutToTheCap) {
    ItemPicture picture;
    // 20000 repeats of 11 characters make 220000, far beyond any sensible width. The same text
    // goes into the styled title, so the cap is tested with bold text.
    for (int i = 0; i < 20000; ++i) picture.title += "wide words ";
    TextStyle bold;
    bold.bold = true;
    picture.attributedTitle = StyledText{{{picture.title, bold}}};
    const auto pixmaps = renderItemPixmaps(picture, TextTheme{});
    for (const auto& pixmap : pixmaps) {
        // Reaching the cap exactly shows that the title is cut, not dropped; the ink check rules
        // out a blank pixmap of the right width.
        EXPECT_EQ(pixmap.width, maximumPixmapWidth(pixmap.height));
        EXPECT_TRUE(hasInk(pixmap));
    }
}

TEST(TrayPixmaps, TheTitleIsDrawnInTheThemesColour) {
    ItemPicture picture;
    // Broad letters at 48 pixels high give strokes thick enough to contain fully opaque pixels.
    picture.title = "MMMM";
    TextTheme theme;
    theme.red = 0, theme.green = 0, theme.blue = 1;
    const ItemPixmap pixmap = renderItemPixmaps(picture, theme)[4];
    bool blue = false;
    // Only opaque pixels are compared, since the partly covered edges of letters may carry
    // rounding. Offset 3 is blue and offset 1 is red. The flag keeps the test from passing when no
    // opaque pixel was found at all.
    for (std::size_t i = 0; i < pixmap.argb.size(); i += 4)
        if (pixmap.argb[i] == 0xff) {
            EXPECT_EQ(pixmap.argb[i + 3], 0xff);
            EXPECT_EQ(pixmap.argb[i + 1], 0);
            blue = true;
        }
    EXPECT_TRUE(blue);
}

TEST(TrayPixmaps, AnImageThatCannotBeDrawnLeavesTheTitleAndOneLogLine) {
    std::vector<std::string> lines;
    // The sink captures the local vector by reference, so it is taken out again before the vector
    // goes out of scope.
    log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    ItemPicture picture;
    picture.image = Image("broken.png", std::make_shared<const std::string>("\x89PNG not really"), {16, 16});
    picture.title = "Still here";
    const auto pixmaps = renderItemPixmaps(picture, TextTheme{});
    log::setSink(nullptr);
    ASSERT_EQ(pixmaps.size(), pixmapHeights.size());
    for (const auto& pixmap : pixmaps) EXPECT_TRUE(hasInk(pixmap));
    // The picture is rendered at every height, yet the failure may be logged only once, not once
    // per pixmap.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("broken.png"), std::string::npos);
}

TEST(TrayPixmaps, LengthZeroHidesTheItem) {
    EXPECT_TRUE(lengthHidesItem(0));
    // A negative length hides the item as zero does, but the two named constants must be
    // recognised first as special values. A fraction such as 0.5 still shows the item, so the
    // length must not be rounded before the test.
    EXPECT_TRUE(lengthHidesItem(-5));
    EXPECT_FALSE(lengthHidesItem(variableStatusItemLength));
    EXPECT_FALSE(lengthHidesItem(squareStatusItemLength));
    EXPECT_FALSE(lengthHidesItem(0.5));
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
