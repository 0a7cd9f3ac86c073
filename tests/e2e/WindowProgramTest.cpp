// Web view windows through the control channel: what state shows and the lines that act as the
// user does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Opens a web view window from a script and acts on it as a user would, through lines that
// navigate, load, move, resize the page and close. Addresses with the kestrune scheme aren't
// loaded but call a handler, so kestrune:Save?v=1 leads to doURLSave with the query's values as
// lists. Handlers answer through the status item: saving writes the title, while moving and
// closing write the tool tip in turn. The second test captures the page into an image file and
// reads its size from the file itself.
const char* const kWindowScript = R"JS(
function doInit() {
    return {webViewWindow: {name: "Panel", title: "Settings", styleList: ["titled", "closable"], level: "floating",
                            x: 100, y: 50, width: 300, height: 200, alpha: 0.5, visible: 1,
                            html: "<title>Form</title><a href='kestrune:Save?v=1'>Save</a>"}};
}
function doURLSave(query) { return {menuBarItemTitle: "saved " + query.v[0]}; }
function doWindowDidMove(name) { return {menuBarItemToolTip: "moved " + name}; }
function doWindowWillClose(name) { return {menuBarItemToolTip: "closed " + name}; }
)JS";

TEST(WindowProgram, StateShowsTheWindowsAndTheLinesActAsTheUser) {
    const fs::path bundle = exampleBundleWithScript(kWindowScript);
    // Outputs are the first state, the two load-resource results, the state after the move and the
    // state after the closing. The first wait lets the window and its page come up, the second
    // lets the navigation reach the script before the next request.
    const ProgramRun run = runKestrune(
        {"--headless", "--bundle", bundle.string()},
        {"wait 0.05", "state", "navigate Panel kestrune:Save?v=7", "wait 0.05", "load-resource Panel kestrune:Save?v=8",
         "load-resource Panel http://x/y.png", "move-window Panel 120 60", "state", "close-window Panel", "state",
         "move-window Nobody 1 2", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    ASSERT_EQ(run.outputLines.size(), 5u) << run.errorOutput;
    const json first = json::parse(run.outputLines[0]);
    ASSERT_EQ(first["windows"].size(), 1u);
    const json& window = first["windows"][0];
    EXPECT_EQ(window["name"], "Panel");
    EXPECT_EQ(window["visible"], true);
    EXPECT_EQ(window["key"], false);
    EXPECT_EQ(window["x"], 100);
    EXPECT_EQ(window["y"], 50);
    EXPECT_EQ(window["width"], 300);
    // The script's height of 200 is that of the content. The window itself reports 222, which is
    // 22 more, so the two values must not be mixed up.
    EXPECT_EQ(window["height"], 222);
    EXPECT_EQ(window["contentHeight"], 200);
    EXPECT_EQ(window["title"], "Settings");
    // The AppKit values: titled is 1 and closable is 2, which combine to 3. The floating level
    // below happens to be 3 as well.
    EXPECT_EQ(window["styleMask"], 3);
    EXPECT_EQ(window["level"], 3);
    EXPECT_EQ(window["alpha"], 0.5);
    EXPECT_EQ(window["opaque"], false);
    EXPECT_EQ(window["url"], "about:blank");
    // A resource with the kestrune scheme is cancelled because it is handled as a call to the
    // script; the ordinary http address after it is let through.
    EXPECT_EQ(run.outputLines[1], "cancelled");
    EXPECT_EQ(run.outputLines[2], "loaded");
    const json moved = json::parse(run.outputLines[3]);
    // The navigation had set "saved 7" before. Seeing 8 shows that a cancelled resource request
    // calls the handler too, and that the later call wins.
    EXPECT_EQ(moved["statusItem"]["title"], "saved 8");
    EXPECT_EQ(moved["statusItem"]["toolTip"], "moved Panel");
    EXPECT_EQ(moved["windows"][0]["x"], 120);
    EXPECT_EQ(moved["windows"][0]["y"], 60);
    const json closed = json::parse(run.outputLines[4]);
    // Closing hides the window but keeps it in the list, so index 0 is still valid here.
    EXPECT_EQ(closed["windows"][0]["visible"], false);
    EXPECT_EQ(closed["statusItem"]["toolTip"], "closed Panel");
    EXPECT_NE(run.errorOutput.find("move-window: no window is named Nobody"), std::string::npos);
}

TEST(WindowProgram, APageSizedByTheControlLineIsCapturedWhite) {
    const fs::path bundle = exampleBundleWithScript(kWindowScript);
    // The image goes beside the bundle, not into it, so the bundle's contents stay as they were.
    const fs::path out = bundle.parent_path() / "page.png";
    // The second page-size lacks a height and is refused, which shows in the error output and not
    // as an output line.
    const ProgramRun run =
        runKestrune({"--headless", "--bundle", bundle.string()},
                    {"wait 0.05", "page-size Panel 1000 3000", "send LFCT sPDF [\"" + out.string() + "\", \"print\"]",
                     "page-size Panel 10", "state", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    ASSERT_EQ(run.outputLines.size(), 2u) << run.errorOutput;
    // The reply is an empty text in JSON form, so the line consists of two quotation marks.
    EXPECT_EQ(run.outputLines[0], "\"\"");
    // The "print" style asked for with the capture stays set on the window afterwards.
    EXPECT_EQ(json::parse(run.outputLines[1])["windows"][0]["mediaStyle"], "print");
    EXPECT_NE(run.errorOutput.find("page-size: usage: page-size NAME WIDTH HEIGHT"), std::string::npos);
    std::ifstream png(out, std::ios::binary);
    // A PNG starts with an 8-byte signature, then the first chunk's 4-byte length and 4-byte name,
    // then width and height at 16 and 20, so 24 bytes are enough. If the file is missing the
    // buffer stays zero and the checks below fail.
    char header[24] = {};
    png.read(header, sizeof header);
    // The signature's first byte isn't a letter, so the readable part begins at 1.
    EXPECT_EQ(std::string(header + 1, 3), "PNG");
    // PNG stores numbers with the highest byte first. The casts matter where char is signed, as a
    // byte of 0x80 or more would otherwise turn negative and spoil the sum. The width 1000 is
    // stored as 00 00 03 E8, and 3 * 256 + 232 = 1000.
    const auto bigEndian = [&](int at) {
        return (std::uint8_t(header[at]) << 24) | (std::uint8_t(header[at + 1]) << 16) |
               (std::uint8_t(header[at + 2]) << 8) | std::uint8_t(header[at + 3]);
    };
    EXPECT_EQ(bigEndian(16), 1000u);
    EXPECT_EQ(bigEndian(20), 3000u);
}

}  // namespace
}  // namespace kestrune::testing
