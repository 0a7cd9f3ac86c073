// Capturing a web view on the headless desktop, where pages render plain white: the settings,
// the area rules, the formats by extension, the window choice, the paths and the writes.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/webview/CaptureFile.h"
#include "app/webview/CaptureSettings.h"
#include "support/WebViewFixture.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using webview::CaptureRect;

// Captures web views into image and PDF files through the LFCT sPDF command and judges the results
// by decoding them again. The first tests call the settings, format and encoding functions
// directly; the rest go through capture, which returns an empty text on success and an error text
// otherwise. The files of a command test land mostly in a folder of its own under the home
// directory, which is removed afterwards. Page sizes are set by hand and no HTML is loaded, so
// expected sizes and pixels follow from numbers alone.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The zero sizes and the empty format stand for a file that could not be decoded, so a missing or
// broken file fails the comparisons instead of crashing the test.
struct Decoded {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::string format;
};

// Decodes an image file; a PDF gives its first page's media box.
Decoded decode(const fs::path& path) {
    const std::string bytes = readFile(path);
    // The kind is told by the content, not by the name, because a capture to g.html also holds a
    // PDF.
    if (bytes.starts_with("%PDF")) {
        Decoded pdf{0, 0, false, "pdf"};
        // The search text is 11 characters long, so reading starts right behind the bracket. From
        // "0 0 300 200" the width takes 0, 0 and then 300, each overwriting the one before, and
        // the height takes 200.
        const std::size_t box = bytes.find("/MediaBox [");
        if (box != std::string::npos)
            std::istringstream(bytes.substr(box + 11)) >> pdf.width >> pdf.width >> pdf.width >> pdf.height;
        return pdf;
    }
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!image || !format) return {};
    // The name is a copy and the image a reference, so both are released below. The format belongs
    // to gdk-pixbuf and must not be freed.
    gchar* name = gdk_pixbuf_format_get_name(format);
    Decoded decoded{gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image), bool(gdk_pixbuf_get_has_alpha(image)),
                    name};
    g_free(name);
    g_object_unref(image);
    return decoded;
}

// The RGBA of one pixel of an image file.
std::array<int, 4> pixelAt(const fs::path& path, int x, int y) {
    GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    // Four zeros mean that the file could not be read, which looks the same as a fully transparent
    // black pixel.
    if (!image) return {};
    // Rows can be padded, so the row step comes from the rowstride and not from the width times
    // the channels. The coordinates are not checked and must lie inside the image.
    const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    // The fourth byte belongs to the pixel only when the image has alpha; without it the pixel
    // counts as opaque.
    std::array<int, 4> rgba{p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(image) ? p[3] : 255};
    g_object_unref(image);
    return rgba;
}

class WebViewCaptureTest : public WebViewFixture {
protected:
    void SetUp() override {
        startWithHandlers();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders, which matters because some tests count the files.
        folder_ = fs::path(std::getenv("HOME")) / ("captures-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Called again with the same name, this gives the existing window a new page size.
    void makeWindow(const std::string& name, int pageWidth, int pageHeight) {
        applyRecord("{webViewWindow: {name: '" + name + "'}}");
        window(name).setPageSize({pageWidth, pageHeight});
    }
    // The capture's reply text.
    std::string capture(std::optional<Descriptor> settings) {
        // With nullopt the command is sent without a parameter. The placeholder text keeps a reply
        // that is not text from passing as the empty text of a success.
        auto reply = send("LFCT", "sPDF", std::move(settings));
        return reply && reply->textData() ? *reply->textData() : "(no text reply)";
    }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }
    // Looks at the folder itself and not into subfolders. The order is unspecified, so tests
    // should rely on the number of entries alone.
    std::vector<fs::path> filesInFolder() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder_)) files.push_back(entry.path());
        return files;
    }

    fs::path folder_;
};

TEST(CaptureSettings, ListItemsAreReadAsTextAndOtherKindsCountAsAbsent) {
    // The items go by position: path, media style, backgrounds, window name, area and ratio. The
    // number 800 in the area position is read as if it were the text "800".
    const Value items(List{Value(std::string("/p.png")), Value(std::string("")), Value(std::string("PrintBackgrounds")),
                           Value(std::string("Win")), Value(Number::int32(800)), Value(Number::float64(0.5))});
    const auto s = webview::captureSettingsFromParameter(&items);
    EXPECT_EQ(s.path, "/p.png");
    EXPECT_EQ(s.mediaStyle, "");
    EXPECT_TRUE(s.backgrounds);
    EXPECT_EQ(s.windowName, "Win");
    EXPECT_EQ(s.maximumWidth, 800);
    EXPECT_EQ(s.ratio, 0.5);

    // A list or dictionary in the place of a text counts as absent, so the style falls back to
    // "screen", whereas the empty style above stays empty. An empty window name counts as absent
    // too, " 640px wide" gives 640, and "x" gives a ratio of 0.
    const Value odd(List{Value(List{}), Value(Dictionary{}), Value(std::string("no")), Value(std::string("")),
                         Value(std::string(" 640px wide")), Value(std::string("x"))});
    const auto t = webview::captureSettingsFromParameter(&odd);
    EXPECT_EQ(t.path, std::nullopt);
    EXPECT_EQ(t.mediaStyle, "screen");
    EXPECT_FALSE(t.backgrounds);
    EXPECT_EQ(t.windowName, std::nullopt);
    EXPECT_EQ(t.maximumWidth, 640);
    EXPECT_EQ(t.ratio, 0);

    // A plain text in place of a list is the path, and backgrounds are on when no item speaks of
    // them.
    const Value one(std::string("/only/path.pdf"));
    EXPECT_EQ(webview::captureSettingsFromParameter(&one).path, "/only/path.pdf");
    EXPECT_TRUE(webview::captureSettingsFromParameter(&one).backgrounds);
}

TEST(CaptureSettings, RectanglesTakeTheFirstFourNumbers) {
    EXPECT_EQ(webview::rectangleFromText("{{10, 20}, {300, 100}}"), (CaptureRect{10, 20, 300, 100}));
    // Signs, fractions and exponents are understood (1e2 is 100), and the numbers after the fourth
    // are ignored. Fewer than four give no rectangle at all.
    EXPECT_EQ(webview::rectangleFromText("{{-5.5,+2},{1e2, 7}} {9, 9}"), (CaptureRect{-5.5, 2, 100, 7}));
    EXPECT_EQ(webview::rectangleFromText("{{10, 20}, {300}}"), std::nullopt);
    EXPECT_EQ(webview::rectangleFromText("{}"), std::nullopt);
}

TEST(CaptureSettings, FormatsByExtensionInAnyCase) {
    using webview::CaptureFormat;
    // Whatever is not recognised becomes a PDF. A dot in a folder name does not count, and "/.png"
    // is a hidden file's name without an extension.
    const std::pair<const char*, CaptureFormat> cases[] = {
        {"/a.png", CaptureFormat::png},   {"/a.PNG", CaptureFormat::png},   {"/a.jpg", CaptureFormat::jpeg},
        {"/a.JPEG", CaptureFormat::jpeg}, {"/a.tif", CaptureFormat::tiff},  {"/a.Tiff", CaptureFormat::tiff},
        {"/a.pdf", CaptureFormat::pdf},   {"/a.gif", CaptureFormat::pdf},   {"/a", CaptureFormat::pdf},
        {"/x.png/a", CaptureFormat::pdf}, {"/.png", CaptureFormat::pdf},
    };
    for (const auto& [path, format] : cases) EXPECT_EQ(webview::captureFormatForPath(path), format) << path;
}

// Encodes a page and decodes the file again.
std::array<int, 4> roundTrip(const platform::PageSnapshot& page, webview::CaptureFormat format, int x, int y) {
    // The file has no extension, so the decoder has to recognise the format from the bytes.
    const auto encoded = webview::encodeCapture(
        page, CaptureRect{0, 0, double(page.width), double(page.height)}, format);
    const fs::path path = fs::path(std::getenv("HOME")) / "round-trip";
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before pixelAt opens the file.
    std::ofstream(path, std::ios::binary) << encoded.bytes;
    const auto rgba = pixelAt(path, x, y);
    fs::remove(path);
    return rgba;
}

TEST(CaptureEncoding, TranslucentPixelsAndTheJpegQuality) {
    platform::PageSnapshot page{64, 64, std::vector<std::uint32_t>(64 * 64)};
    // The pixels are packed as alpha, red, green, blue from the high byte down: the left half is
    // opaque red, the right half opaque blue.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) page.pixels[y * 64 + x] = x < 32 ? 0xffff0000u : 0xff0000ffu;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) page.pixels[y * 64 + x] = 0x80400000u;  // half-transparent red, premultiplied
    // PNG stores colours that are not multiplied by alpha, so the encoder has to divide: 0x40 is
    // 64, and 64 * 255 / 128 rounds to 128.
    EXPECT_EQ(roundTrip(page, webview::CaptureFormat::png, 0, 0), (std::array<int, 4>{128, 0, 0, 128}));
    // (TIFF is written the same way, but gdk-pixbuf's TIFF loader premultiplies what it reads.)
    const auto onWhite = roundTrip(page, webview::CaptureFormat::jpeg, 3, 3);
    // JPEG has no alpha, so the pixel is laid on white, which adds 255 - 128 = 127 to every
    // channel: red becomes 64 + 127 = 191, green and blue 127. The tolerance of 8 absorbs the
    // lossy compression.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(onWhite[c], (std::array{191, 127, 127})[c], 8) << "JPEG: on white";
    // Quality 90: flat colours next to a hard edge stay within a few levels.
    for (const auto& [x, expected] : {std::pair{16, std::array<int, 4>{255, 0, 0, 255}},
                                      std::pair{48, std::array<int, 4>{0, 0, 255, 255}}}) {
        // The columns 16 and 48 are the middles of the two halves, and row 40 is well below the
        // translucent corner.
        const auto rgba = roundTrip(page, webview::CaptureFormat::jpeg, x, 40);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgba[c], expected[c], 6) << "x " << x << " channel " << c;
    }
}

TEST_F(WebViewCaptureTest, TheAreaRules) {
    struct Case {
        int pageWidth, pageHeight;
        const char* area;
        double ratio;
        int width, height;
    };
    // The ratio caps the height at width times ratio: 800 * 0.5 gives 400 of the 3000 rows. At 600
    // wide the cap would be 300, more than the page's 200 rows, so nothing is cut. The case that
    // reaches beyond the page has to stay last, since the checks after the loop read its file.
    const Case cases[] = {
        {1000, 3000, "800", 0.5, 800, 400},                     // width limit, then the ratio
        {600, 200, "800", 0.5, 600, 200},                        // a small page is kept whole
        {1000, 3000, "{{10, 20}, {300, 100}}", 0.5, 300, 100},   // the rectangle wins over the ratio
        {1000, 3000, "wide", 0, 1000, 3000},                     // no number: no limit
        {1000, 3000, "0", 0.25, 1000, 250},                      // the ratio alone
        {1000, 3000, "{{900, 2900}, {200, 200}}", 0, 200, 200},  // reaching beyond the page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        makeWindow("W", c.pageWidth, c.pageHeight);
        const std::string out = file("area.png");
        EXPECT_EQ(capture(list({text(out), text("screen"), text("printbackgrounds"), text("W"), text(c.area),
                                real(c.ratio)})),
                  "");
        const Decoded image = decode(out);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
    // The part beyond the page is transparent in PNG, white in JPEG.
    EXPECT_EQ(pixelAt(file("area.png"), 50, 50), (std::array<int, 4>{255, 255, 255, 255}));
    // The area starts at (900, 2900), so this is page position (1050, 3050), outside the 1000 by
    // 3000 page, while (50, 50) above is (950, 2950) and inside.
    EXPECT_EQ(pixelAt(file("area.png"), 150, 150)[3], 0);
    EXPECT_EQ(capture(list({text(file("area.jpg")), text(""), text(""), text("W"), text("{{900, 2900}, {200, 200}}")})),
              "");
    EXPECT_EQ(pixelAt(file("area.jpg"), 150, 150), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST_F(WebViewCaptureTest, EmptyMalformedAndOversizedAreasWriteNothing) {
    makeWindow("W", 1000, 3000);
    const std::pair<const char*, const char*> cases[] = {
        {"{{0, 0}, {0, 100}}", "Error : the area to capture is empty"},
        {"{{0, 0}, {100, -4}}", "Error : the area to capture is empty"},
        {"{{0, 0}, {100}}", "Error : the rectangle \"{{0, 0}, {100}}\" does not have four numbers"},
        {"{{0, 0}, {40000, 10}}", "Error : the area to capture is over 32767 pixels a side"},
    };
    // Each error is expected twice, as the reply and in the log.
    for (const auto& [area, error] : cases) {
        EXPECT_EQ(capture(list({text(file("bad.png")), text(""), text(""), text("W"), text(area)})), error);
        EXPECT_TRUE(logged(error));
    }
    // A page without any size is an empty area even when no area is asked for.
    makeWindow("Empty", 0, 0);
    EXPECT_EQ(capture(list({text(file("bad.pdf")), text(""), text(""), text("Empty")})),
              "Error : the area to capture is empty");
    // One check at the end covers all the failed captures, as they share this folder.
    EXPECT_TRUE(filesInFolder().empty());
}

TEST_F(WebViewCaptureTest, TheExtensionChoosesTheFormatAndAPdfPageHasTheAreasSize) {
    makeWindow("W", 300, 200);
    const std::pair<const char*, const char*> cases[] = {
        {"a.PNG", "png"}, {"b.jpeg", "jpeg"}, {"c.JPG", "jpeg"}, {"d.tif", "tiff"},
        {"e.TIFF", "tiff"}, {"f.pdf", "pdf"}, {"g.html", "pdf"}, {"h", "pdf"},
    };
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        // A path alone captures the whole page. The assertion stops the test here, so a failed
        // capture is reported by its error text and not by a decoding mismatch.
        ASSERT_EQ(capture(text(file(name))), "");
        const Decoded decoded = decode(file(name));
        EXPECT_EQ(decoded.format, format);
        EXPECT_EQ(decoded.width, 300);
        EXPECT_EQ(decoded.height, 200);
        // PNG and TIFF keep an alpha channel even though this page is fully opaque; decode reports
        // none for a PDF.
        EXPECT_EQ(decoded.alpha, std::string(format) == "png" || std::string(format) == "tiff");
    }
}

TEST_F(WebViewCaptureTest, TheNamedWindowElseTheKeyWindowElseTheFirstOne) {
    EXPECT_EQ(capture(text(file("none.png"))), "Error : WebView not found");
    // The three widths differ so that the size of a capture tells which window was taken.
    makeWindow("First", 10, 10);
    makeWindow("Second", 20, 20);
    makeWindow("Third", 30, 30);
    EXPECT_EQ(capture(text(file("a.png"))), "");
    EXPECT_EQ(decode(file("a.png")).width, 10);
    // No window has the focus before this line, which is why the first capture took the oldest
    // one. From here Second is the key window, and a name given in the settings still goes before
    // it.
    window("Second").userFocus();
    EXPECT_EQ(capture(text(file("b.png"))), "");
    EXPECT_EQ(decode(file("b.png")).width, 20);
    EXPECT_EQ(capture(list({text(file("c.png")), text(""), text(""), text("Third")})), "");
    EXPECT_EQ(decode(file("c.png")).width, 30);
    // A name that matches no window is an error; it does not fall back to the key window or the
    // first one.
    EXPECT_EQ(capture(list({text(file("d.png")), text(""), text(""), text("Nobody")})), "Error : WebView not found");
    EXPECT_TRUE(logged("LFCT sPDF: Error : WebView not found"));
    EXPECT_FALSE(fs::exists(file("d.png")));
}

TEST_F(WebViewCaptureTest, TheStyleAndTheBackgroundSettingStayOnTheWebView) {
    makeWindow("W", 10, 10);
    // No window name is given, so the one existing window is used. What the settings change is
    // read back from it after the capture is over.
    EXPECT_EQ(capture(list({text(file("a.pdf")), text("print"), text("nobackgrounds")})), "");
    EXPECT_EQ(window("W").appearance().mediaStyle, "print");
    EXPECT_FALSE(window("W").appearance().printsBackgrounds);
    EXPECT_EQ(capture(list({text(file("b.pdf")), text(""), text("PRINTBACKGROUNDS")})), "");
    EXPECT_EQ(window("W").appearance().mediaStyle, "print") << "the empty style leaves it";
    EXPECT_TRUE(window("W").appearance().printsBackgrounds);
}

TEST_F(WebViewCaptureTest, PathsTildesTheDesktopDefaultAndRelativePaths) {
    makeWindow("W", 10, 10);
    const fs::path desktop = fs::path(std::getenv("HOME")) / "Desktop";
    fs::create_directories(desktop);
    // Without a parameter, and likewise with an empty list below, the capture goes to Leafcast.pdf
    // on the desktop, so that folder has to exist first.
    EXPECT_EQ(capture(std::nullopt), "");
    EXPECT_EQ(decode(desktop / "Leafcast.pdf").format, "pdf");
    EXPECT_EQ(capture(list({})), "");
    // The test's folder lies directly in the home directory, so "~/" and its name lead to the same
    // place as the full path.
    const std::string inHome = "~/" + folder_.filename().string() + "/t.png";
    EXPECT_EQ(capture(text(inHome)), "");
    EXPECT_EQ(decode(file("t.png")).format, "png");
    // An empty path is refused, unlike an absent one, which gets the desktop default. The tilde
    // stands for the home directory just in front of a slash, not in front of a user name.
    for (const char* refused : {"relative.png", "", "~nobody/x.png"}) {
        EXPECT_EQ(capture(text(refused)), std::string("Error : the path \"") + refused + "\" is not absolute");
        EXPECT_FALSE(fs::exists(refused));
    }
    fs::remove_all(desktop);
}

TEST_F(WebViewCaptureTest, AFailedWriteSaysWhyAndLeavesNothingAnExistingFileIsReplacedWhole) {
    makeWindow("W", 40, 30);
    const fs::path missing = folder_ / "no such folder" / "x.png";
    // The reason at the end is the system's own error text: a missing folder here, and below a
    // plain file standing where a folder is needed.
    EXPECT_EQ(capture(text(missing.string())), "Error : cannot write " + missing.string() + ": No such file or directory");
    EXPECT_TRUE(logged("Error : cannot write"));
    std::ofstream(file("plain")) << "a file, not a folder";
    const std::string inFile = file("plain") + "/x.png";
    EXPECT_EQ(capture(text(inFile)), "Error : cannot write " + inFile + ": Not a directory");

    // The old content is far longer than the new image and is no image at all, so decoding to a
    // width of 40 shows that the capture took its place.
    std::ofstream(file("old.png")) << std::string(100000, 'x');
    EXPECT_EQ(capture(text(file("old.png"))), "");
    EXPECT_EQ(decode(file("old.png")).width, 40);
    // The two files are "plain" and "old.png"; the failed writes above have added none.
    EXPECT_EQ(filesInFolder().size(), 2u) << "no temporary file stays";
    // A file created for its owner alone, as temporary files often are, would fail this unless its
    // permissions were widened.
    EXPECT_EQ(fs::status(file("old.png")).permissions() & fs::perms::others_read, fs::perms::others_read);
}

}  // namespace
}  // namespace kestrune::testing
