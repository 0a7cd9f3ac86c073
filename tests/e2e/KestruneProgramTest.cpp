// The kestrune program itself, driven through its control channel on the headless desktop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program end to end: a test prepares a bundle, hands runKestrune the arguments and
// a list of control lines, and then checks the exit status, the output lines and the error output.
// A "state" line or a well-formed "send" adds one output line, while "click", "wait" and "quit"
// add none, so the expected counts and indices below come from counting those two kinds. Malformed
// lines show up in the error output only. The last test goes round runKestrune and starts a copy
// of the executable through the shell, because there the location of the executable is what
// matters.
const fs::path kExample = fs::path(KESTRUNE_SOURCE_DIR) / "examples" / "Counter.app";

TEST(KestruneProgram, ExampleCountsClicksAcrossLaunches) {
    const fs::path bundle = copyBundle(kExample);
    // Both runs take these same arguments and so open the same bundle copy, which lets the second
    // run be checked against what the first one left behind.
    const std::vector<std::string> arguments{"--headless", "--bundle", bundle.string()};
    ProgramRun first = runKestrune(arguments, {"state", "click", "click", "state", "quit"});
    ASSERT_EQ(first.exitStatus, 0) << first.errorOutput;
    // An ASSERT rather than an EXPECT, since the indexing below would read past the end of a
    // shorter list. Five control lines give two outputs: index 0 is the state before the clicks,
    // index 1 the state after both.
    ASSERT_EQ(first.outputLines.size(), 2u) << first.errorOutput;
    EXPECT_NE(first.outputLines[0].find("\"title\":\"Clicks: 0\""), std::string::npos) << first.outputLines[0];
    EXPECT_NE(first.outputLines[1].find("\"title\":\"Clicks: 2\""), std::string::npos) << first.outputLines[1];
    EXPECT_NE(first.outputLines[1].find("\"toolTip\":\"Launch 1\""), std::string::npos);

    // The wait leaves the script's timer time to replace the "Launch" tool tip before the state is
    // read. The state is output 0 and the reply to the send is output 1.
    ProgramRun second = runKestrune(arguments, {"wait 1.5", "state", "send Dict GetV [\"counter\", \"launches\"]", "quit"});
    ASSERT_EQ(second.exitStatus, 0) << second.errorOutput;
    ASSERT_EQ(second.outputLines.size(), 2u) << second.errorOutput;
    EXPECT_NE(second.outputLines[0].find("\"title\":\"Clicks: 2\""), std::string::npos) << second.outputLines[0];
    // The timer has rewritten the tool tip by now.
    EXPECT_NE(second.outputLines[0].find("Counting for"), std::string::npos) << second.outputLines[0];
    // The reply is a JSON number, so it has no quotes. It is 2 because the launch count was kept
    // from the first run and raised by this one.
    EXPECT_EQ(second.outputLines[1], "2");
}

TEST(KestruneProgram, SendPrintsRepliesInTheJsonMapping) {
    // The script asks for nothing at start, so the replies depend on the control lines alone.
    const fs::path bundle = exampleBundleWithScript("function doInit() { return {}; }");
    ProgramRun run = runKestrune({"--headless", "--bundle", bundle.string()},
                                 {"send Dict SetV [\"s\", \"k\", {\"a\": [1, 2.5, true, null, \"t\"]}]",
                                  "send Dict GetV [\"s\", \"k\"]", "send Dict GetV [\"s\", \"none\"]",
                                  "send Nope Nope", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    ASSERT_EQ(run.outputLines.size(), 4u) << run.errorOutput;
    // A command without a reply still prints a line, which keeps the output indices in step with
    // the four sends.
    EXPECT_EQ(run.outputLines[0], "(no reply)");
    // The value makes a round trip through SetV and GetV: true comes back as 1, while 2.5, the
    // nested null and the text are unchanged.
    EXPECT_EQ(run.outputLines[1], "{\"a\":[1,2.5,1,null,\"t\"]}");
    // A key that was never set answers with null, which is a reply. That differs from the unknown
    // command below, which gives no reply at all.
    EXPECT_EQ(run.outputLines[2], "null");
    EXPECT_EQ(run.outputLines[3], "(no reply)");
}

TEST(KestruneProgram, MalformedLinesGetOneErrorLineAndChangeNothing) {
    // The title is a marker: finding it in the state after the bad lines shows that the program
    // still runs and that they left the title alone.
    const fs::path bundle = exampleBundleWithScript("function doInit() { return {menuBarItemTitle: 'same'}; }");
    ProgramRun run = runKestrune({"--headless", "--bundle", bundle.string()},
                                 {"frobnicate", "send Text", "send Text Util [unclosed", "wait soon", "state", "quit"});
    // Bad control lines don't end the session or alter the exit status; "state" and "quit" after
    // them are still carried out.
    ASSERT_EQ(run.exitStatus, 0);
    ASSERT_EQ(run.outputLines.size(), 1u);
    EXPECT_NE(run.outputLines[0].find("\"title\":\"same\""), std::string::npos);
    // The four messages match the input lines in order: an unknown word, a send with only one
    // code, a parameter with an unclosed bracket, and a wait whose argument isn't a number.
    EXPECT_NE(run.errorOutput.find("unknown control line: frobnicate"), std::string::npos);
    EXPECT_NE(run.errorOutput.find("send: needs a four-character class"), std::string::npos);
    EXPECT_NE(run.errorOutput.find("send: the parameter is not JSON"), std::string::npos);
    EXPECT_NE(run.errorOutput.find("wait: needs a number"), std::string::npos);
}

TEST(KestruneProgram, OpenUrlAndServicesReachTheirHandlers) {
    // Each handler returns a different field (title, replacement text, tool tip), so a single
    // state line at the end can show the results of all three without one overwriting another.
    const fs::path bundle = exampleBundleWithScript(R"JS(
function doInit() { return {menuBarItemTitle: "none"}; }
function doOpenURL(url) { return {menuBarItemTitle: "url " + url}; }
function doTextService(text) { return {replaceText: text.toUpperCase()}; }
function doOpenFile(paths) { return {menuBarItemToolTip: "files " + paths.length}; }
)JS");
    // The bundle path is quoted within the control line so that it counts as one path. Of the two
    // paths given, /no/such doesn't exist and isn't passed on, hence "files 1" below.
    ProgramRun run = runKestrune({"--headless", "--bundle", bundle.string()},
                                 {"open-url counter://x", "service-text hello there",
                                  "open-files '" + bundle.string() + "' /no/such", "state", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    ASSERT_EQ(run.outputLines.size(), 1u) << run.errorOutput;
    EXPECT_NE(run.outputLines[0].find("\"title\":\"url counter://x\""), std::string::npos) << run.outputLines[0];
    EXPECT_NE(run.outputLines[0].find("\"toolTip\":\"files 1\""), std::string::npos) << run.outputLines[0];
    // The service text is the whole rest of the line, inner space included, so "hello there" comes
    // back as one text in capitals.
    EXPECT_NE(run.outputLines[0].find("\"text\":\"HELLO THERE\""), std::string::npos) << run.outputLines[0];
}

TEST(KestruneProgram, UsageErrorsExitNonZero) {
    // With no control lines to run, the status reflects the arguments alone: 2 stands for a bundle
    // that can't be used as well as for an unknown option.
    EXPECT_EQ(runKestrune({"--bundle", "/no/such/bundle.app"}, {}).exitStatus, 2);
    EXPECT_EQ(runKestrune({"--frobnicate"}, {}).exitStatus, 2);
    ProgramRun help = runKestrune({"--help"}, {});
    EXPECT_EQ(help.exitStatus, 0);
    ASSERT_FALSE(help.outputLines.empty());
    EXPECT_NE(help.outputLines[0].find("Usage: kestrune"), std::string::npos);
    EXPECT_EQ(runKestrune({"--version"}, {}).exitStatus, 0);
}

TEST(KestruneProgram, CommandDocumentationMatchesTheCommandTable) {
    ProgramRun run = runKestrune({"--commands"}, {});
    ASSERT_EQ(run.exitStatus, 0);
    std::ifstream in(fs::path(KESTRUNE_SOURCE_DIR) / "docs" / "commands.md");
    // The lines are compared as a whole list, so order and spacing count. If the file can't be
    // opened the list stays empty and the comparison fails against any printed output.
    std::vector<std::string> documented;
    for (std::string line; std::getline(in, line);) documented.push_back(line);
    EXPECT_EQ(run.outputLines, documented) << "regenerate docs/commands.md with kestrune --commands";
}

TEST(KestruneProgram, AnExecutableInsideTheBundleFindsItsBundle) {
    const fs::path bundle = exampleBundleWithScript("function doInit() { return {menuBarItemTitle: 'found'}; }");
    const fs::path inside = bundle / "Contents" / "kestrune";
    // The copy keeps the permission bits of the original, so it can be executed. The Contents
    // folder must already exist, as copy_file creates no folders.
    fs::copy_file(KESTRUNE_BINARY, inside);
    // Run the copy directly: it has no --bundle.
    const std::string command = "printf 'state\\nquit\\n' | KESTRUNE_PLATFORM=headless '" + inside.string() + "'";
    // The shell's printf turns the \n sequences into line ends, which feeds the program two
    // control lines. The variable assignment applies only to the copy, and selects the headless
    // desktop in place of the --headless option.
    FILE* output = popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    char line[4096] = {};
    // Reads up to the first line end or 4095 characters, whichever comes first, so the title has
    // to appear within that much of the state line.
    ASSERT_NE(fgets(line, sizeof line, output), nullptr);
    EXPECT_NE(std::string(line).find("\"title\":\"found\""), std::string::npos) << line;
    // A pipeline has the status of its last command, so this is the exit status of the copy and
    // not that of printf.
    EXPECT_EQ(pclose(output), 0);
}

}  // namespace
}  // namespace kestrune::testing
