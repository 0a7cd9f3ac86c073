// Notifications through the program on the Linux desktop (--control): a post reaches dunst, its
// state shows the server's id, a click through dunst's menu runs the record's actions with the
// user's default application, and the lines that simulate notifications answer an error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "NotificationPeers.h"
#include "support/Program.h"

namespace kestrune::platform::linuxdesktop::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The first post names no channel and its handler "Opened" leads to doNotificationOpened, which
// stores the clicked record's title in the "clicks" dictionary. The test reads it back with a Dict
// GetV control line, so the stored title proves that the click ran script code. The second post
// asks for Growl by name and has no handler.
const char* const kScript = R"JS(
function doInit() {
    Kestrune.send("Post", "Noti", {title: "Report ready", informativeText: "3 pages", handler: "Opened",
                                   openFile: Kestrune.send("Text", "Path", ["stringbyexpandingtildeinpath", "~/report.txt"]),
                                   deliveryAfterSec: 0});
    Kestrune.send("Post", "Noti", {postNotificationType: "Growl", title: "to nobody"});
    return {};
}
function doNotificationOpened(record) { Kestrune.send("Dict", "SetV", ["clicks", "last", record.title]); }
)JS";

class NotificationProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::getenv("HOME");
        bundle_ = kestrune::testing::exampleBundleWithScript(kScript);
        std::ofstream(home_ / "report.txt") << "report\n";
        const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        fs::create_directories(applications);
        // The second "sh" in Exec fills $0, so the path put in for %f arrives as $1. Opening the
        // report therefore leaves its path as one line in the file "opened", which the test
        // compares.
        std::ofstream(applications / "org.example.Reader.desktop")
            << "[Desktop Entry]\nType=Application\nName=Reader\nMimeType=text/plain;\nExec=sh -c 'echo \"$1\" > \""
            << (home_ / "opened").string() << "\"' sh %f\n";
        // This makes Reader the default for text/plain, so the plain text report.txt goes to it
        // and not to another installed program.
        std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list")
            << "[Default Applications]\ntext/plain=org.example.Reader.desktop\n";
        // Set in the test's own environment because the program under test inherits it.
        setenv("KESTRUNE_PLATFORM", "linux", 1);
        // Nothing listens there: Growl takes the post and drops it.
        setenv("KESTRUNE_GNTP_PORT", "9", 1);
    }
    // The environment outlives the fixture, so without this the next tests in the same process
    // would also ask for the Linux desktop.
    void TearDown() override { setenv("KESTRUNE_PLATFORM", "headless", 1); }

    fs::path home_;
    fs::path bundle_;
};

TEST_F(NotificationProgramTest, APostReachesTheServerAndAClickThroughItRunsTheRecordsActions) {
    DunstPeer dunst;
    dunst.willPick("default");
    // The shell starts dunst in the background and returns at once. Until dunstctl gets an answer
    // a post could find no server, as in the test below.
    ASSERT_TRUE(spinUntil([] { return std::system("dunstctl is-paused >/dev/null 2>&1") == 0; }));
    const auto run = kestrune::testing::runKestrune(
        {"--control", "--bundle", bundle_.string()},
        {"wait 2", "state",
         R"(send Cmd_ Run_ {"commandPath": "/usr/bin/dunstctl", "argvList": ["context"]})",
         "wait 3", "state", R"(send Dict GetV ["clicks", "last"])", "notification-click 1", "growl off", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    // The answers stand in the order of the lines that print: 0 the first state, 1 the command, 2
    // the second state, 3 the dictionary value. Index 3 is read below, hence at least four.
    ASSERT_GE(run.outputLines.size(), 4u) << run.errorOutput;
    const json shown = json::parse(run.outputLines[0]);
    ASSERT_EQ(shown["notifications"].size(), 1u) << shown.dump() << run.errorOutput;
    EXPECT_EQ(shown["notifications"][0]["channel"], "UserNotification");
    EXPECT_TRUE(shown["notifications"][0]["id"].is_number());
    EXPECT_EQ(shown["notifications"][0]["delivered"], true);
    EXPECT_EQ(shown["growl"]["applicationName"], "Counter");
    // A single line shows that the Growl post never came to dunst.
    EXPECT_EQ(dunst.seen(), "Report ready|3 pages|org.kestrune.example.counter\n");

    const json clicked = json::parse(run.outputLines[2]);
    EXPECT_EQ(clicked["notifications"], json::array());
    EXPECT_EQ(clicked["workspaceRequests"], json({{{"request", "openFile"}, {"target", (home_ / "report.txt").string()}}}));
    EXPECT_EQ(run.outputLines[3], "\"Report ready\"");
    // Reader is a process of its own and may write its line after the program has quit, so the
    // file is polled.
    EXPECT_TRUE(spinUntil([&] {
        std::ifstream in(home_ / "opened");
        std::string line;
        return std::getline(in, line) && line == (home_ / "report.txt").string();
    }));
    EXPECT_NE(run.errorOutput.find("\"to nobody\" is dropped"), std::string::npos) << run.errorOutput;
    // The refused lines leave the exit status at 0; their errors are found on the error output
    // alone.
    EXPECT_NE(run.errorOutput.find("notification-click: only the headless desktop takes simulated notifications"),
              std::string::npos);
    EXPECT_NE(run.errorOutput.find("growl: only the headless desktop"), std::string::npos);
}

// No DunstPeer is created here, so the post that names no channel falls through to Growl, whose
// port has no listener.
TEST_F(NotificationProgramTest, WithoutAServerTheCentreDeclinesAndGrowlTakesThePost) {
    const auto run = kestrune::testing::runKestrune({"--control", "--bundle", bundle_.string()}, {"wait 0.5", "state", "quit"});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    const json state = json::parse(run.outputLines.at(0));
    EXPECT_EQ(state["notifications"], json::array());
    EXPECT_NE(run.errorOutput.find("\"Report ready\" is dropped"), std::string::npos) << run.errorOutput;
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop::testing
