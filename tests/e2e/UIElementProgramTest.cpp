// Another program's user interface through the control channel on the headless desktop: it
// launches with its tree, the script watches its value changes and drives its elements, and
// state and ui-tree show what happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Launches a simulated program with a tree of interface elements, changes it through "ui-" lines
// and lets the script react to and act on it. A change of the text field calls doAXValueChanged,
// which logs the value and writes it back with "!" added, while the "send UIEl" lines select a
// button and act on it from outside the script. Those sends depend on their order, as SetE chooses
// the element that PAct, GetV and Save then use. The tree and state printed at the end show both
// effects.
const char* const kScript = R"JS(
function doInit() {
    return {axNotificationList: [{appName: "Editor",
                                  notificationList: [{name: "AXValueChanged", targetList: ["AXWindows", "", "AXRole", "TextField"]}]}]};
}
function doAXValueChanged(app) {
    var value = Kestrune.send("AXEl", "GetV", ["AXValue"]);
    Kestrune.send("Debu", "gLog", "changed to " + value[0] + " in " + app.localizedName);
    if (value[0].slice(-1) != "!") Kestrune.send("AXEl", "SetV", ["AXValue", value[0] + "!"]);
}
)JS";

// Paths in the control lines are child positions from the application element: [0] is the window,
// [0, 0] the text field and [0, 1] the button. The line breaks are for reading only and must be
// taken out before the text is sent.
const char* const kEditor =
    R"(ui-app {"localizedName": "Editor", "bundleIdentifier": "org.example.editor", "processIdentifier": 4321,
        "path": "/opt/Editor.app", "tree": {"children": [
          {"role": "AXWindow", "attributes": {"AXTitle": "Main", "AXPosition": {"x": 10, "y": 20}, "AXSize": {"w": 300, "h": 200}},
           "children": [
             {"role": "AXTextField", "attributes": {"AXValue": "hello"}, "settable": ["AXValue"]},
             {"role": "AXButton", "attributes": {"AXTitle": "OK", "AXPosition": {"x": 50.5, "y": 60}, "AXSize": {"w": 80, "h": 20}},
              "actions": ["AXPress"]}]}]}})";

// A control line ends at a line break, so the text has to be joined before it is sent. The
// indentation that remains is harmless blank space between JSON tokens.
std::string oneLine(std::string text) {
    std::erase(text, '\n');
    return text;
}

TEST(UIElementProgram, AScriptWatchesAndDrivesASimulatedProgram) {
    const fs::path bundle = copyBundle(fs::path(KESTRUNE_SOURCE_DIR) / "examples" / "Counter.app");
    // Replaces the example's own script. The temporary stream closes at the end of this statement,
    // so the script is completely written before the program starts.
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt", std::ios::trunc) << kScript;
    const ProgramRun run = runKestrune(
        {"--headless", "--bundle", bundle.string()},
        {oneLine(kEditor), R"(ui-change 4321 [0, 0] {"AXValue": "typed"})", "wait 0.2",
         R"(send UIEl SetE ["Editor", ["AXWindows", "", "AXRole", "Button"]])", R"(send UIEl PAct ["AXPress"])",
         R"(send UIEl PAct ["click", {"clickCount": 2}])", R"(send UIEl GetV ["AXTitle", "AXPosition", "AXHelp"])",
         R"(send UIEl Save ["ok", "UIEl"])", "ui-tree 4321", "ui-change 4321 [9] {}", "ui-app {}", "ui-change 4321 {}",
         R"(ui-add 4321 [] {"role": 5})", R"(ui-change 4321 [0] {"AXChildren": []})", "ui-remove 4321 []",
         "ui-tree 1", "state", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    // Setting "typed" calls the handler, whose write of "typed!" calls it again. The second call
    // finds the "!" at the end and writes nothing, which ends the loop. The wait after the
    // ui-change leaves time for both calls.
    EXPECT_NE(run.errorOutput.find("changed to typed in Editor"), std::string::npos) << run.errorOutput;
    // The handler's own write is a change of the watched field too.
    EXPECT_NE(run.errorOutput.find("changed to typed! in Editor"), std::string::npos) << run.errorOutput;
    // Each refused line must leave its own message. None of them adds an output line, which the
    // count below relies on.
    for (const char* refused :
         {"ui-change: the path leaves the tree", "ui-app: needs a whole processIdentifier",
          "ui-change: needs a path of child positions", "ui-add: \"role\" is a text",
          "ui-change: AXChildren follows from the tree", "ui-remove: the application element goes with its program",
          "ui-tree: no simulated application with process 1"})
        EXPECT_NE(run.errorOutput.find(refused), std::string::npos) << refused << "\n" << run.errorOutput;

    // Five sends, one valid ui-tree and the state make seven; the launch and the changes print
    // nothing.
    ASSERT_EQ(run.outputLines.size(), 7u) << run.errorOutput;
    EXPECT_EQ(run.outputLines[0], "1");
    EXPECT_EQ(run.outputLines[1], "0");
    EXPECT_EQ(run.outputLines[2], "0");
    // A position is given as text, and an attribute that the button lacks gives null in its place,
    // so replies keep the order of the names asked for.
    EXPECT_EQ(json::parse(run.outputLines[3]), json::parse(R"(["OK", "x=50.5 y=60", null])"));
    EXPECT_EQ(run.outputLines[4], "(no reply)");
    const json tree = json::parse(run.outputLines[5]);
    // The tree holds the handler's value and not the one from the control line, so the script's
    // write reached the element.
    EXPECT_EQ(tree["children"][0]["children"][0]["attributes"]["AXValue"], "typed!");

    const json state = json::parse(run.outputLines[6]);
    const json& ui = state["uiElements"];
    // The selected element and the one from the last notification are kept apart: choosing the
    // button doesn't replace the text field that the handler was called for.
    EXPECT_EQ(ui["current"], "<AXButton: \u201cOK\u201d>");
    EXPECT_EQ(ui["notification"], "<AXTextField>");
    EXPECT_EQ(ui["saved"], json::parse(R"(["ok"])"));
    // Only AXPress is recorded as an action of the element. The "click" is carried out as mouse
    // input and appears in postedInput instead.
    EXPECT_EQ(ui["performedActions"], json::parse(R"([{"processIdentifier": 4321, "path": [0, 1], "action": "AXPress"}])"));
    const json& posted = state["postedInput"];
    ASSERT_EQ(posted.size(), 2u) << posted.dump();
    // The click lands in the middle of the button: 60 + 20 / 2 = 70 down, and 50.5 + 80 / 2 = 90.5
    // across, which is posted as 90. A clickCount of 2 becomes the event's clickState.
    EXPECT_EQ(posted[0], (json{{"event", "mouseDown"}, {"button", 0}, {"x", 90.0}, {"y", 70.0}, {"clickState", 2}, {"flags", 0}}));
}

}  // namespace
}  // namespace kestrune::testing
