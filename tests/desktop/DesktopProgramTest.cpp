// The program on the desktop backend: which backend runs, the control channel on a real desktop,
// and a context menu the script asks for, found on screen and chosen from with the pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "support/Program.h"
#include "support/ScopedEnvironment.h"
#include "XWindows.h"  // last: Xlib's macros clash with names in the headers above

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each callback leaves its own trace in the status item: a choice rewrites the title, a closing
// sets the tool tip. The two "---contextMenuPosition" entries set the place and are not shown as
// rows, so item 1 of the open menu is "Paste", not the second position entry.
const char* const kScript = R"JS(
function doInit() {
    return {menuBarItemTitle: "Desk",
            contextMenuItemList: ["---contextMenuPositionX 100", "---contextMenuPositionY 50", "Copy", "Paste"]};
}
function doSelectMenuItem(title, tag) { return {menuBarItemTitle: "chose " + title}; }
function doMenuDidClose() { return {menuBarItemToolTip: "closed"}; }
)JS";

using kestrune::testing::ScopedEnvironment;

class DesktopProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = exampleBundleWithScript(kScript);
    }
    fs::path bundle_;
};

TEST_F(DesktopProgramTest, TheBackendFollowsTheDisplayAndTheEnvironment) {
    // Copied out of the environment, because the loop below replaces DISPLAY while the first row
    // of the table still points at this text.
    const std::string display = std::getenv("DISPLAY");
    struct Case {
        const char* platform;
        const char* display;
        int exitStatus;
        const char* error;  // in the program's error output
    };
    // With no platform named, a display that cannot be opened only causes a fall back to headless
    // and exit status 0. With "linux" named, the same display ends the program with status 1. In
    // the first row the refused click proves the desktop backend is running, since the refusal
    // names it.
    const Case cases[] = {
        {nullptr, display.c_str(), 0, "click: the linux desktop takes real input only"},
        {nullptr, ":987654", 0, "Platform: cannot open the X display ':987654' (DISPLAY); using headless"},
        {"linux", nullptr, 1, "kestrune: no X display: DISPLAY is not set"},
        {"linux", ":987654", 1, "kestrune: cannot open the X display ':987654' (DISPLAY)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ScopedEnvironment platform("KESTRUNE_PLATFORM", c.platform);
        ScopedEnvironment shownOn("DISPLAY", c.display);
        const ProgramRun run = runKestrune({"--control", "--bundle", bundle_.string()}, {"click", "quit"}, 30);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_NE(run.errorOutput.find(c.error), std::string::npos) << run.errorOutput;
    }
}

TEST_F(DesktopProgramTest, TheControlChannelWatchesARealDesktopAndAContextMenuShowsWhereTheScriptSaid) {
    ScopedEnvironment platform("KESTRUNE_PLATFORM", "linux");
    // Finds the menu on screen, and a second later (after the first state) clicks its second item.
    std::optional<platform::linuxdesktop::testing::XRect> shown;
    // Atomic because both threads use it while the program runs. `shown` needs no such care: the
    // main thread reads it only after the join.
    std::atomic<bool> done = false;
    std::thread pointer([&] {
        platform::linuxdesktop::testing::XServer x;
        // Bounds the search if no menu ever appears; `done` ends it sooner once the program has
        // exited.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && !shown && std::chrono::steady_clock::now() < end) {
            if (const auto menus = x.shownMenus(); menus.size() == 1) shown = menus.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!shown) return;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Three quarters of the height lies in the lower of two rows: for a menu 60 high at y 50,
        // 50 + 60 * 3 / 4 = 95, within the lower half from 80 to 110.
        const std::string click = "xdotool mousemove " + std::to_string(shown->x + shown->width / 2) + " " +
                                  std::to_string(shown->y + shown->height * 3 / 4) + " click 1";
        EXPECT_EQ(std::system(click.c_str()), 0);
    });
    // The waits fit around the click: the first state is taken while the menu is still open, the
    // click comes a second after the menu is seen, and "wait 2" leaves time for it before the last
    // state.
    const ProgramRun run = runKestrune({"--control", "--bundle", bundle_.string()},
                                       {"wait 0.5", "state", "send Text Util [\"uppercasestring\", \"abc\"]",
                                        "choose [\"Copy\"]", "wait 2", "state", "quit"},
                                       60);
    done = true;
    // Joined before the first fatal assertion: an ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the whole process.
    pointer.join();
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    // Two states and the result of the send; the refused choose writes to the error output only.
    ASSERT_EQ(run.outputLines.size(), 3u) << run.errorOutput;

    const json open = json::parse(run.outputLines[0]);
    EXPECT_EQ(open["statusItem"]["title"], "Desk");
    EXPECT_EQ(open["openMenu"]["type"], "ContextMenu");
    EXPECT_EQ(open["openMenu"]["x"], 100);
    EXPECT_EQ(open["openMenu"]["y"], 50);
    EXPECT_EQ(open["openMenu"]["items"][1]["title"], "Paste");
    EXPECT_EQ(run.outputLines[1], "\"ABC\"");
    // The refused choose named "Copy" and the pointer takes "Paste", so the title in the last
    // state can only come from the real click.
    EXPECT_NE(run.errorOutput.find("choose: the linux desktop takes real input only"), std::string::npos);

    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->x, 100);
    EXPECT_EQ(shown->y, 50);

    const json after = json::parse(run.outputLines[2]);
    EXPECT_EQ(after["statusItem"]["title"], "chose Paste");
    EXPECT_EQ(after["statusItem"]["toolTip"], "closed");
    EXPECT_EQ(after["openMenu"], nullptr);
}

}  // namespace
}  // namespace kestrune::testing
