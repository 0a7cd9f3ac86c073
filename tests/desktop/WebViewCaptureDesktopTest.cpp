// Capturing web views rendered by WebKitGTK, through the program: a page with boxes at known places
// in a hidden window, captured to each format and decoded again (gdk-pixbuf, poppler for PDF),
// areas beyond the window's viewport, and backgrounds dropped for one capture only.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <poppler.h>
#include <signal.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/ControlledHost.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using Rgb = std::array<int, 3>;

// Captures one known page through the running program and judges the resulting files by their size
// and by the colour at chosen points. Tests start a ControlledHost, poll it until the page's title
// can be read, because a capture needs a loaded page, and then send the command through capture or
// write it directly. loadImage and renderPdf bring the files back to pixels, and expectColour
// compares them. Output goes to a temporary folder made for the test and removed after it, so a
// test can also check what was left behind.
constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kWhite{255, 255, 255};

// A hidden 400 x 300 window over a page 1500 pixels tall: a green body, a red box at the top
// left and a blue one far below the viewport. The boxes are borders, which are no backgrounds.
const char* const kBoxesScript = R"JS(
function doInit() {
  return {webViewWindow: {name: "Boxes", x: 0, y: 0, width: 400, height: 300,
          html: "<title>Boxes</title><style>body { margin: 0; height: 1500px; background: #0f0; }" +
                "div { position: absolute; width: 0; height: 0; border: 50px solid; }</style>" +
                "<div style='left: 0; top: 0; border-color: #f00'></div>" +
                "<div style='left: 200px; top: 1200px; border-color: #00f'></div>"}};
}
)JS";

// Owns one reference to the pixbuf. A copy would release it twice, which is why loadImage hands
// the image out in a unique_ptr.
struct Image {
    int width = 0;
    int height = 0;
    GdkPixbuf* pixbuf = nullptr;
    Rgb at(int x, int y) const {
        // Reads the first three channels and ignores alpha, so a transparent pixel still yields
        // some colour; transparency needs its own check.
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                          x * gdk_pixbuf_get_n_channels(pixbuf);
        return {p[0], p[1], p[2]};
    }
    ~Image() {
        if (pixbuf) g_object_unref(pixbuf);
    }
};

std::unique_ptr<Image> loadImage(const fs::path& path, std::string* formatName = nullptr) {
    auto image = std::make_unique<Image>();
    image->pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    // A file that cannot be decoded gives an Image with a null pixbuf and zero size, not a null
    // pointer, so callers test image->pixbuf.
    if (!image->pixbuf) return image;
    image->width = gdk_pixbuf_get_width(image->pixbuf);
    image->height = gdk_pixbuf_get_height(image->pixbuf);
    if (formatName) {
        // The format is recognised from the file's content, so a file written in one format under
        // another's extension is noticed.
        gchar* name = gdk_pixbuf_format_get_name(gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr));
        *formatName = name;
        g_free(name);
    }
    return image;
}

// The PDF's one page rendered back at one pixel per point.
struct RenderedPdf {
    int pages = 0;
    double width = 0, height = 0;
    Rgb topLeft{}, lowBox{};
};

RenderedPdf renderPdf(const fs::path& path) {
    RenderedPdf result;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    // A document that does not open leaves pages at 0, which fails the caller's page count.
    if (!document) return result;
    result.pages = poppler_document_get_n_pages(document);
    PopplerPage* page = poppler_document_get_page(document, 0);
    poppler_page_get_size(page, &result.width, &result.height);
    // No scale is set, so a page of 400 by 1500 points gets as many pixels and page coordinates
    // serve as pixel coordinates. The surface starts out black, so an unpainted page would not
    // pass for a coloured one.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(result.width), int(result.height));
    cairo_t* cr = cairo_create(surface);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface);
    const auto pixel = [&](int x, int y) {
        const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        // An RGB24 pixel is a 32-bit value in native byte order with red in bits 16 to 23, so
        // 0x00ff0000 becomes {255, 0, 0}.
        const std::uint32_t value = reinterpret_cast<const std::uint32_t*>(row)[x];
        return Rgb{int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff)};
    };
    // The boxes are empty with 50 pixel borders, so they measure 100 by 100. Their centres are
    // (50, 50) for the one at the origin and (250, 1250) for the one at (200, 1200).
    result.topLeft = pixel(50, 50);
    result.lowBox = pixel(250, 1250);
    cairo_surface_destroy(surface);
    g_object_unref(page);
    g_object_unref(document);
    return result;
}

// The program's web processes (as WebViewDesktopTest finds them).
std::vector<pid_t> webProcessesOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Entries of /proc whose names are not plain numbers are not processes.
        if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t ppid = 0;
        // The kernel cuts a process name to 15 characters, hence the missing last letter. A name
        // with a space shifts the fields, so reading the parent fails and that process is skipped,
        // as is one that ended before its file was opened.
        if (stat >> pid >> comm >> state >> ppid && ppid == parent && comm == "(WebKitWebProces)")
            found.push_back(std::stoi(pid));
    }
    return found;
}

// Near enough for JPEG.
void expectColour(const Rgb& actual, const Rgb& expected, const std::string& where) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 12) << where << " channel " << c;
}

class WebViewCaptureDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kestrune-capture-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer, and
        // folder_ is set from it afterwards.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    static std::string capture(ControlledHost& host, const nlohmann::json& settings) {
        // The settings are a JSON array read by position, so a test that sets a later value fills
        // the earlier ones with placeholders.
        return host.ask("send LFCT sPDF " + settings.dump());
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

TEST_F(WebViewCaptureDesktop, AHiddenPageIsCapturedWholeToEachFormat) {
    ControlledHost host(kBoxesScript);
    // The page loads on its own time, so the title is asked for until it arrives. Replies are
    // JSON, hence the inner quotes.
    ASSERT_EQ(host.askUntil("send WebV JS__ [\"Boxes\", \"document.title\"]",
                            [](const std::string& reply) { return reply == "\"Boxes\""; }),
              "\"Boxes\"");
    // The upper case TIFF checks that the extension's case does not matter.
    for (const char* name : {"whole.png", "whole.TIFF", "whole.jpeg"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(capture(host, {path(name)}), "\"\"") << host.errorOutput();
        std::string format;
        const auto image = loadImage(path(name), &format);
        ASSERT_TRUE(image->pixbuf);
        EXPECT_EQ(format, std::string(name).find("png") != std::string::npos ? "png"
                          : std::string(name).find("TIFF") != std::string::npos ? "tiff" : "jpeg");
        EXPECT_EQ(image->width, 400) << "the hidden window's viewport is its content width";
        EXPECT_EQ(image->height, 1500) << "the whole page, not the 300 pixels the window shows";
        expectColour(image->at(50, 50), kRed, "red box");
        expectColour(image->at(250, 1250), kBlue, "blue box");
        // At x = 350 the point is clear of both boxes, which span 0 to 99 and 200 to 299.
        expectColour(image->at(350, 50), kGreen, "body");
    }

    ASSERT_EQ(capture(host, {path("whole.pdf")}), "\"\"");
    const RenderedPdf pdf = renderPdf(path("whole.pdf"));
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_EQ(pdf.width, 400);
    EXPECT_EQ(pdf.height, 1500);
    expectColour(pdf.topLeft, kRed, "PDF red box");
    expectColour(pdf.lowBox, kBlue, "PDF blue box");

    // An area far below the viewport, reaching past the page's right edge.
    ASSERT_EQ(capture(host, {path("area.png"), "", "printbackgrounds", "Boxes", "{{190, 1190}, {260, 120}}"}), "\"\"");
    const auto area = loadImage(path("area.png"));
    EXPECT_EQ(area->width, 260);
    EXPECT_EQ(area->height, 120);
    // Add the area's origin (190, 1190) to get page coordinates: (60, 60) is (250, 1250), the blue
    // box's centre, and (5, 5) is (195, 1195), just outside it.
    expectColour(area->at(60, 60), kBlue, "area's blue box");
    expectColour(area->at(5, 5), kGreen, "area's body");
    // The page ends at x = 400, which is 210 in the area, so column 250 lies past it. Four bytes a
    // pixel plus 3 reaches the alpha value.
    EXPECT_EQ(gdk_pixbuf_get_pixels(area->pixbuf)[100 * gdk_pixbuf_get_rowstride(area->pixbuf) + 250 * 4 + 3], 0)
        << "beyond the page is transparent";
    EXPECT_EQ(host.quit(), 0);
}

TEST_F(WebViewCaptureDesktop, BackgroundsAreDroppedForOneCaptureAndThePageLooksAsBefore) {
    ControlledHost host(kBoxesScript);
    ASSERT_EQ(host.askUntil("send WebV JS__ [\"Boxes\", \"document.title\"]",
                            [](const std::string& reply) { return reply == "\"Boxes\""; }),
              "\"Boxes\"");
    ASSERT_EQ(capture(host, {path("plain.png"), "print", "nobackgrounds", "", "400", 0.5}), "\"\"");
    const auto plain = loadImage(path("plain.png"));
    EXPECT_EQ(plain->width, 400);
    EXPECT_EQ(plain->height, 200);
    // Shows that the 400 by 200 image is a cut and not a shrunken page: at half size the red box
    // would end before x = 50.
    expectColour(plain->at(50, 50), kRed, "a border stays");
    expectColour(plain->at(350, 50), kWhite, "the body's background is gone");
    EXPECT_TRUE(host.logged("the media style \"print\" is not available here"));
    const nlohmann::json window = nlohmann::json::parse(host.ask("state"))["windows"][0];
    // The style is recorded in the window's state although the log says it has no effect.
    EXPECT_EQ(window["mediaStyle"], "print");
    EXPECT_EQ(window["printsBackgrounds"], false);

    // Asks the page itself whether its style is back; the capture that follows checks what is
    // drawn.
    EXPECT_EQ(host.evaluate("Boxes", "getComputedStyle(document.body).backgroundColor"), "\"rgb(0, 255, 0)\"");
    ASSERT_EQ(capture(host, {path("again.png"), "", "printBackgrounds"}), "\"\"");
    expectColour(loadImage(path("again.png"))->at(350, 50), kGreen, "the body's background is back");

    // The missing folder makes writing fail. The host reports it and still quits normally
    // afterwards.
    EXPECT_EQ(capture(host, {path("none/x.png")}),
              "\"Error : cannot write " + path("none/x.png") + ": No such file or directory\"");
    EXPECT_EQ(host.quit(), 0);
}

TEST_F(WebViewCaptureDesktop, AWebProcessDyingDuringTheCaptureIsAnErrorAndTheWindowStaysUsable) {
    ControlledHost host(kBoxesScript);
    const auto loaded = [&] {
        return host.askUntil("send WebV JS__ [\"Boxes\", \"document.title\"]",
                             [](const std::string& reply) { return reply == "\"Boxes\""; });
    };
    ASSERT_EQ(loaded(), "\"Boxes\"");
    const std::vector<pid_t> processes = webProcessesOf(host.pid());
    ASSERT_FALSE(processes.empty());
    // Stopped before the request is sent, so the capture cannot finish ahead of the kill.
    for (pid_t process : processes) kill(process, SIGSTOP);  // the snapshot cannot be answered in time
    // Sent without waiting for the reply, because the processes have to be killed while it is
    // outstanding.
    host.write("send LFCT sPDF " + nlohmann::json{path("lost.png")}.dump());
    // Gives the host time to begin the capture. SIGKILL then ends even a stopped process.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (pid_t process : processes) kill(process, SIGKILL);
    const auto reply = host.readLine(15);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->starts_with("\"Error : ")) << *reply;
    EXPECT_FALSE(fs::exists(path("lost.png")));
    EXPECT_TRUE(fs::is_empty(folder_)) << "no temporary file stays";

    // Polling covers the time the window needs to get a new web process and load the page.
    ASSERT_EQ(loaded(), "\"Boxes\"") << "the page is loaded again";
    EXPECT_EQ(capture(host, {path("after.png")}), "\"\"");
    expectColour(loadImage(path("after.png"))->at(50, 50), kRed, "red box");
    EXPECT_EQ(host.quit(), 0);
}

}  // namespace
}  // namespace kestrune::testing
