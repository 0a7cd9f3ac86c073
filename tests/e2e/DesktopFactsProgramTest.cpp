// The desktop's facts through the program on the headless desktop: the information commands,
// running applications by name and the actions on them, the pointer, held keys and screens set
// by control lines; and the normal shutdown on a termination signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExample = fs::path(KESTRUNE_SOURCE_DIR) / "examples" / "Counter.app";

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// Mail's file name, Post.app, differs from its localized name, so the tests can tell which of the
// two a lookup used. Notes has neither a path nor a bundle identifier, which covers the records
// with empty fields.
const std::string kOthers =
    R"(running [{"localizedName": "Mail", "bundleIdentifier": "org.example.mail", "processIdentifier": 200, )"
    R"("path": "/Applications/Post.app"}, {"localizedName": "Notes", "processIdentifier": 300}])";

TEST(DesktopFactsProgram, TheActiveApplicationsRecordAndTheLookupFollowTheRunningApplications) {
    const fs::path bundle = exampleBundleWithScript("function doInit() { return {}; }");
    const ProgramRun run = runKestrune({"--headless", "--bundle", bundle.string()},
                                       {kOthers, "send Info AApp", "frontmost 200", "send Info AApp",
                                        "applications Post", "applications org.example.mail", "applications Notes",
                                        "applications post", "applications", "send Info TApp", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    // The running, frontmost and quit lines print nothing. The other eight commands print one line
    // each, so the indexes below follow their order.
    ASSERT_EQ(run.outputLines.size(), 8u) << run.errorOutput;
    // The first query comes before the frontmost command, when no application is active yet.
    EXPECT_EQ(run.outputLines[0], "null");
    // The url and the file names come from the path: /Applications/Post.app gives "Post.app" and,
    // without the extension, "Post". The localized name stays "Mail", so name follows the file and
    // not the title.
    const std::string& active = run.outputLines[1];
    EXPECT_TRUE(has(active, R"("localizedName":"Mail","bundleIdentifier":"org.example.mail","processIdentifier":200,)"
                            R"("path":"/Applications/Post.app","url":"file:///Applications/Post.app","fileName":"Post.app",)"
                            R"("fileNameWithoutExtention":"Post","name":"Post")"))
        << active;
    EXPECT_TRUE(has(active, R"("modifierKeyList":[])")) << active;
    // Found by the bundle's file name, by identifier; Notes has no bundle, so only its name.
    EXPECT_TRUE(has(run.outputLines[2], R"("processIdentifier":200)")) << run.outputLines[2];
    // Process 200 was made frontmost two commands earlier, and the lookup's record shows it too.
    EXPECT_TRUE(has(run.outputLines[2], R"("active":true)")) << run.outputLines[2];
    EXPECT_TRUE(has(run.outputLines[3], R"("processIdentifier":200)")) << run.outputLines[3];
    EXPECT_TRUE(has(run.outputLines[4], R"("processIdentifier":300,"path":null,"url":null)")) << run.outputLines[4];
    EXPECT_EQ(run.outputLines[5], "[]");  // case-sensitive
    // The host first, then the others in their order.
    EXPECT_TRUE(has(run.outputLines[6], R"([{"localizedName":"Counter")")) << run.outputLines[6];
    // The order of the names in the text stands for the order of the records: Mail was given
    // before Notes.
    EXPECT_LT(run.outputLines[6].find("\"Mail\""), run.outputLines[6].find("\"Notes\""));
    EXPECT_TRUE(has(run.outputLines[7], R"("allWebViewWindowNameList":[])")) << run.outputLines[7];
    EXPECT_TRUE(has(run.outputLines[7], R"("scriptPath":")")) << run.outputLines[7];
    EXPECT_TRUE(has(run.outputLines[7], R"("bundleIdentifier":"org.kestrune.example.counter")")) << run.outputLines[7];
}

TEST(DesktopFactsProgram, ActionsAnswerWhetherTheApplicationWasFoundAndAsked) {
    const fs::path bundle = exampleBundleWithScript("function doInit() { return {}; }");
    const ProgramRun run = runKestrune(
        {"--headless", "--bundle", bundle.string()},
        {kOthers, "application activate Notes", "send Info AApp", "application hide Mail", "application terminate Notes",
         "applications Notes", "application activate Nothing", "application terminate Counter",
         "application launch " + bundle.string(), "application launch /no/such/App.app", "application fly Mail",
         "frontmost 999", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    // One entry for each command that prints. The empty one is the active application's record,
    // which is checked by its content below. Terminating Notes answers true and the lookup after
    // it finds nothing, "[]". The false answers are for the unknown name, for the host's own name,
    // Counter, and for the path that does not exist.
    const std::vector<std::string> expected{"true", "", "true", "true", "[]", "false", "false", "true", "false"};
    ASSERT_EQ(run.outputLines.size(), expected.size()) << run.errorOutput;
    // No frontmost command was given, so it was activate that made Notes the active application.
    EXPECT_TRUE(has(run.outputLines[1], R"("localizedName":"Notes")")) << run.outputLines[1];
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!expected[i].empty()) EXPECT_EQ(run.outputLines[i], expected[i]) << "line " << i;
    // The two bad commands, an unknown action and an identifier that no application has, answer on
    // the error output. That is why they add nothing to the expected lines.
    EXPECT_TRUE(has(run.errorOutput, "application: needs launch, activate, hide or terminate")) << run.errorOutput;
    EXPECT_TRUE(has(run.errorOutput, "frontmost: needs the process identifier")) << run.errorOutput;
}

TEST(DesktopFactsProgram, PointerHeldKeysAndScreensShowInTheRecordsAsSet) {
    const fs::path bundle = exampleBundleWithScript("function doInit() { return {}; }");
    // The second screen lies left of the primary one, from x -500 to 0, so coordinates below zero
    // are covered. The primary's visible part starts 30 down and is 770 high, which together make
    // its 800.
    const std::string screens =
        R"(screens [{"x": 0, "y": 0, "width": 1000, "height": 800, "visibleX": 0, "visibleY": 30, "visibleWidth": 1000,)"
        R"( "visibleHeight": 770}, {"x": -500, "y": 100, "width": 500, "height": 400, "visibleX": -500, "visibleY": 100,)"
        R"( "visibleWidth": 500, "visibleHeight": 400}])";
    // The two queries stand before and after the bad commands, so the second record shows whether
    // a rejected line left a trace. Notes is made frontmost first, because the query gives null
    // without an active application.
    const ProgramRun run = runKestrune(
        {"--headless", "--bundle", bundle.string()},
        {kOthers, "frontmost 300", screens, "pointer -20 150", "hold mouseButton8 shift kana", "send Info AApp", "hold", "hold shift bogus",
         "screens [{\"x\": 5, \"y\": 0, \"width\": 1, \"height\": 1, \"visibleX\": 5, \"visibleY\": 0, "
         "\"visibleWidth\": 1, \"visibleHeight\": 1}]",
         "send Info AApp", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    ASSERT_EQ(run.outputLines.size(), 2u) << run.errorOutput;
    const std::string& first = run.outputLines[0];
    // The pointer at -20, 150 is on the second screen, and its negative x must come through
    // unchanged in both pairs of fields.
    EXPECT_TRUE(has(first, R"("cursorX":-20,"cursorY":150,"mouseX":-20,"mouseY":150)")) << first;
    // The keys were given as mouseButton8, shift, kana; the record lists them in an order of its
    // own, not in the order of the command.
    EXPECT_TRUE(has(first, R"("modifierKeyList":["shift","kana","mouseButton8"])")) << first;
    EXPECT_TRUE(has(first, R"({"x":-500,"y":100,"width":500,"height":400,"visibleX":-500,"visibleY":100,)"
                           R"("visibleWidth":500,"visibleHeight":400})"))
        << first;
    EXPECT_TRUE(has(first, R"({"x":0,"y":0,"width":1000,"height":800,"visibleX":0,"visibleY":30,)")) << first;
    // A bare hold lets go of everything; the bad lines changed nothing.
    EXPECT_TRUE(has(run.outputLines[1], R"("modifierKeyList":[])")) << run.outputLines[1];
    EXPECT_TRUE(has(run.outputLines[1], R"("cursorX":-20,"cursorY":150)")) << run.outputLines[1];
    EXPECT_TRUE(has(run.errorOutput, "hold: not a held-modifier name: bogus")) << run.errorOutput;
    // The refused list put its first screen at x 5, and the first screen must have its corner at
    // the origin.
    EXPECT_TRUE(has(run.errorOutput, "screens: the primary screen (the first) is at x 0, y 0")) << run.errorOutput;
}

TEST(DesktopFactsProgram, TerminationSignalsRunTheNormalShutdown) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Both runs of a round use the same copy, so the second finds what the first one stored.
        const fs::path bundle = copyBundle(kExample);
        const std::vector<std::string> arguments{"--headless", "--bundle", bundle.string()};
        const std::string launches = "send Dict GetV [\"counter\", \"launches\"]";
        // The commands hold no quit, so the signal is what ends this run.
        const ProgramRun signalled = runKestrune(arguments, {launches}, 30, signal);
        // Status 0 tells a handled signal from the default action, which would kill the process
        // without a normal exit.
        ASSERT_EQ(signalled.exitStatus, 0) << signalled.errorOutput;
        ASSERT_EQ(signalled.outputLines.size(), 1u) << signalled.errorOutput;
        // The text stops at "SIG", so it fits each of the three signals' names.
        EXPECT_TRUE(has(signalled.errorOutput, "Quitting on SIG")) << signalled.errorOutput;
        // The example counts its launches in the store, which only the shutdown saves.
        const ProgramRun next = runKestrune(arguments, {launches, "quit"});
        ASSERT_EQ(next.outputLines.size(), 1u) << next.errorOutput;
        // The second count is compared with the first and not with a fixed number, so it does not
        // matter what the store held before: after 3 comes 4. Had the signal cut the run short
        // without saving, the next start would show the same count again.
        EXPECT_EQ(std::stoi(next.outputLines[0]), std::stoi(signalled.outputLines[0]) + 1);
    }
}

}  // namespace
}  // namespace kestrune::testing
