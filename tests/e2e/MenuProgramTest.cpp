// Menus through the control channel: what state shows, choices, closings and launch at login.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Drives a menu described by a script and reads the result back as JSON from the "state" lines. In
// the list, entries beginning with "---" other than the separator and submenu marks modify the
// item before them. Choosing an item calls doSelectMenuItem, which writes the title, and a closing
// menu calls doMenuDidClose, which writes the tool tip, so one state shows both events apart. The
// closing counter lives in the script and runs on through a session, while the login entry is a
// file that outlasts it.
const char* const kMenuScript = R"JS(
var closings = 0;
function doInit() {
    return {autoAddLaunchAutomaticallyOnLoginMenuItem: 1, menuBarItemTitle: "Menus",
            menuItemList: ["Open", "---tag 7", "---separatorItem", "Tools", "---submenu", "Convert", "---tag 2",
                           "---state on", "Off", "---disable", "---end submenu"]};
}
function doSelectMenuItem(title, tag) { return {menuBarItemTitle: "chose " + title + " " + tag}; }
function doMenuDidClose() { closings += 1; return {menuBarItemToolTip: "closed " + closings}; }
)JS";

// GoogleTest builds a new fixture for each test, so SetUp gives each its own bundle. Runs within
// one test share that bundle, which the launch at login test needs.
class MenuProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = exampleBundleWithScript(kMenuScript);
    }
    // Works on a copy of the lines and ends it with "quit", so the tests list only the lines they
    // are about. As "quit" prints nothing, it doesn't count towards the expected outputs.
    ProgramRun run(const std::vector<std::string>& lines) {
        std::vector<std::string> all = lines;
        all.push_back("quit");
        return runKestrune({"--headless", "--bundle", bundle_.string()}, all);
    }
    static json stateOf(const std::string& line) { return json::parse(line); }
    // XDG_CONFIG_HOME must be set in the test's own environment, since a path can't be built from
    // the null that getenv returns for a missing variable.
    fs::path autostartEntry() const {
        return fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "org.kestrune.example.counter.desktop";
    }

    fs::path bundle_;
};

TEST_F(MenuProgramTest, StateShowsTheMenuAndAChoiceReachesTheScriptAfterTheClosing) {
    const ProgramRun result = run({"state", "click", "state", "choose [\"Tools\", \"Convert\"]", "state",
                                   "choose-index [0]", "state"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    // The four state lines give the four outputs: at the start, with the menu open, after the
    // choice by title and after the choice by index.
    ASSERT_EQ(result.outputLines.size(), 4u) << result.errorOutput;

    const json first = stateOf(result.outputLines[0]);
    const json& menu = first["statusItem"]["menu"];
    // The script's eleven strings make three top-level entries: Open, a separator and Tools. The
    // automatic login option adds a separator at 3 and its own item at 4.
    ASSERT_EQ(menu.size(), 5u) << menu.dump();
    // The whole object is compared, so a new key in an item's state has to be added here too. Tag
    // 7 comes from the "---tag 7" that follows "Open".
    EXPECT_EQ(menu[0], json({{"title", "Open"}, {"tag", 7}, {"state", 0}, {"enabled", true}, {"styled", false},
                             {"image", nullptr}, {"submenu", nullptr}}));
    EXPECT_EQ(menu[1], json({{"separator", true}}));
    EXPECT_EQ(menu[2]["submenu"][0]["title"], "Convert");
    // "---state on" is reported as 1, and items without it as 0, as for "Open" above.
    EXPECT_EQ(menu[2]["submenu"][0]["state"], 1);
    EXPECT_EQ(menu[2]["submenu"][1]["enabled"], false);
    EXPECT_EQ(menu[3], json({{"separator", true}}));
    EXPECT_EQ(menu[4]["title"], "Launch Automatically On Login");
    EXPECT_TRUE(first["openMenu"].is_null());

    const json opened = stateOf(result.outputLines[1]);
    EXPECT_EQ(opened["openMenu"]["type"], "Menu");
    // Opening the menu doesn't change it: the open menu lists the same items as the status item
    // did before the click.
    EXPECT_EQ(opened["openMenu"]["items"], menu);

    const json chosen = stateOf(result.outputLines[2]);
    // Title and tag are those of the chosen submenu item, not of "Tools" on the way to it. The
    // tool tip beside it shows that the same choice also closed the menu once.
    EXPECT_EQ(chosen["statusItem"]["title"], "chose Convert 2");
    EXPECT_EQ(chosen["statusItem"]["toolTip"], "closed 1");
    EXPECT_TRUE(chosen["openMenu"].is_null());

    const json byIndex = stateOf(result.outputLines[3]);
    EXPECT_EQ(byIndex["statusItem"]["title"], "chose Open 7");
    // No "click" precedes the choice by index, yet it counts as a closing as well, so the counter
    // goes from 1 to 2.
    EXPECT_EQ(byIndex["statusItem"]["toolTip"], "closed 2");
}

TEST_F(MenuProgramTest, ClosingWithoutAChoiceAndBadPathsGetOneErrorLineEach) {
    // The first four lines are refused in turn: nothing to close, a disabled item, a position
    // beyond the five entries, and a title that isn't a JSON list. The click and the second
    // close-menu are valid.
    const ProgramRun result = run({"close-menu", "choose [\"Tools\", \"Off\"]", "choose-index [9]", "choose Open",
                                   "click", "close-menu", "state"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    EXPECT_NE(result.errorOutput.find("close-menu: no menu is open"), std::string::npos) << result.errorOutput;
    EXPECT_NE(result.errorOutput.find("choose: the item at \"Off\" is disabled"), std::string::npos);
    EXPECT_NE(result.errorOutput.find("choose-index: no item at position 9"), std::string::npos);
    EXPECT_NE(result.errorOutput.find("choose: needs a JSON list of titles"), std::string::npos);
    ASSERT_EQ(result.outputLines.size(), 1u);
    const json state = stateOf(result.outputLines[0]);
    EXPECT_EQ(state["statusItem"]["title"], "Menus");
    // Only the one real closing was counted, so the refused lines didn't call doMenuDidClose. The
    // unchanged title above shows that no choice reached the script either.
    EXPECT_EQ(state["statusItem"]["toolTip"], "closed 1");
}

TEST_F(MenuProgramTest, LaunchAtLoginTogglesTheAutostartEntryAcrossRuns) {
    const ProgramRun on = run({"choose [\"Launch Automatically On Login\"]", "state"});
    ASSERT_EQ(on.exitStatus, 0) << on.errorOutput;
    ASSERT_EQ(on.outputLines.size(), 1u) << on.errorOutput;
    // Position 4 is the automatically added item. Within the same run its state already follows
    // the choice.
    EXPECT_EQ(stateOf(on.outputLines[0])["statusItem"]["menu"][4]["state"], 1);
    EXPECT_TRUE(fs::exists(autostartEntry()));

    // A second process on the same bundle: its first state has to show the item as on because of
    // the entry on disk. Choosing it again removes the entry, so the test also clears up after
    // itself.
    const ProgramRun off = run({"state", "choose [\"Launch Automatically On Login\"]", "state"});
    ASSERT_EQ(off.exitStatus, 0) << off.errorOutput;
    ASSERT_EQ(off.outputLines.size(), 2u) << off.errorOutput;
    EXPECT_EQ(stateOf(off.outputLines[0])["statusItem"]["menu"][4]["state"], 1);  // read when built
    EXPECT_EQ(stateOf(off.outputLines[1])["statusItem"]["menu"][4]["state"], 0);
    EXPECT_FALSE(fs::exists(autostartEntry()));
}

}  // namespace
}  // namespace kestrune::testing
