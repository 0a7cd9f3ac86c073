// Hot keys and synthesized input through the control channel on the headless desktop: a user
// pressing combinations, a layout switch, and what state shows of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each handler is found by its hot key's name after "doHotKey". It logs a line, which the test
// looks for in the error output, and posts input, which state lists afterwards.
const char* const kScript = R"JS(
function doInit() {
    return {hotKeyList: [{name: "paste", keychar: "v", modifierKeyList: ["command", "shift"]},
                         {name: "undo", keychar: "z", modifierKeyList: ["control"]}]};
}
function doHotKeypaste(app) {
    Kestrune.send("Debu", "gLog", "paste with " + app.modifierKeyList.join("+"));
    Kestrune.send("Post", "KeyE", {keychar: "v", modifierkeylist: ["command"]});
}
function doHotKeyundo() {
    Kestrune.send("Debu", "gLog", "undo ran");
    Kestrune.send("Post", "Clck", {x: 30, y: 40, button: "right", clickcount: 2, modifierkeys: "shift", presssec: 0});
}
)JS";

TEST(HotKeyProgram, PressedKeysRunTheirHandlersAndStateShowsTheHotKeysAndThePostedInput) {
    const fs::path bundle = exampleBundleWithScript(kScript);
    // Paste is pressed twice, once by character and once by key code 9 with capitalized modifiers;
    // command alone with v matches no hot key. After the switch to de, control is pressed with z
    // and then with y to show which of them still runs undo.
    const ProgramRun run = runKestrune({"--headless", "--bundle", bundle.string()},
                                       {"press-key v command shift", "press-key 9 Command Shift", "press-key v command",
                                        "layout de", "press-key z control", "press-key y control", "press-key v hyper",
                                        "press-key", "layout nowhere", "state", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    const auto& err = run.errorOutput;
    EXPECT_NE(err.find("paste with command+shift"), std::string::npos) << err;
    // Registered on the us layout at z's position, which types y on de.
    EXPECT_NE(err.find("undo ran"), std::string::npos) << err;
    // The first and the last place are the same, so undo ran once: y on de ran it and z did not.
    EXPECT_EQ(err.find("undo ran"), err.rfind("undo ran")) << err;
    EXPECT_NE(err.find("press-key: no hot key holds that combination"), std::string::npos);
    EXPECT_NE(err.find("press-key: 'hyper' is not command, shift, option or control"), std::string::npos);
    EXPECT_NE(err.find("press-key: needs a key"), std::string::npos);
    EXPECT_NE(err.find("layout: no XKB layout named 'nowhere'"), std::string::npos);

    // The key presses, layout switches and refused commands print nothing here, so state's line is
    // the only one.
    ASSERT_EQ(run.outputLines.size(), 1u);
    const json state = json::parse(run.outputLines[0]);
    // The key codes are still those of the us layout, 9 for v and 6 for z, although state is asked
    // after the switch to de.
    EXPECT_EQ(state["hotKeys"], json::parse(R"([{"name": "paste", "keyCode": 9, "modifiers": ["command", "shift"]},
                                                {"name": "undo", "keyCode": 6, "modifiers": ["control"]}])"));
    const json keyDown = {{"event", "keyDown"}, {"keyCode", 55}, {"target", "system"}};
    const json posted = state["postedInput"];
    // Each paste posts four events, command and v going down and up again. Two pastes make 8, and
    // the click's down and up make 10.
    ASSERT_EQ(posted.size(), 4u * 2 + 2) << posted.dump();
    EXPECT_EQ(posted[0], keyDown);
    EXPECT_EQ(posted[1], (json{{"event", "keyDown"}, {"keyCode", 9}, {"target", "system"}}));
    // Index 8 is the first event after the two pastes. The click count of 2 travels as clickState
    // on a single press, not as two presses, and shift goes into flags.
    EXPECT_EQ(posted[8], (json{{"event", "mouseDown"}, {"button", 1}, {"x", 30.0}, {"y", 40.0}, {"clickState", 2},
                               {"flags", 0x20000}}));
    EXPECT_EQ(posted[9], (json{{"event", "mouseUp"}, {"button", 1}, {"x", 30.0}, {"y", 40.0}}));
}

}  // namespace
}  // namespace kestrune::testing
