// Notifications through the control channel on the headless desktop: what state shows of both
// channels, clicks, and the simulated centre's and Growl's absence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Posts notifications with "send Post Noti" lines and checks what "state" shows of them before and
// after clicks. A record goes either to the notification centre or to Growl, and a click on it can
// call the handler it names: "Opened" leads to doNotificationOpened, which stores the record in
// the dictionary. A later "send Dict GetV" can then read it, so the script's part is checked
// without going through the log. The second test switches the two channels off one after the other
// within a session, so the order of its lines decides where each post ends up.
const char* const kNotifyingScript = R"JS(
function doInit() { return {}; }
function post(record) { Kestrune.send("Post", "Noti", record); }
function doNotificationOpened(record) {
    Kestrune.send("Dict", "SetV", ["clicks", "last", record]);
}
)JS";

class NotificationProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = exampleBundleWithScript(kNotifyingScript);
    }
    ProgramRun run(const std::vector<std::string>& lines) {
        std::vector<std::string> all = lines;
        all.push_back("quit");
        return runKestrune({"--headless", "--bundle", bundle_.string()}, all);
    }
    // A control line must stay on one line, and dump() without an indent writes the record without
    // line breaks.
    static std::string post(const json& record) { return "send Post Noti " + record.dump(); }

    fs::path bundle_;
};

TEST_F(NotificationProgramTest, StateShowsBothChannelsInPostingOrderAndAClickActs) {
    // Three posts give outputs 0 to 2, the two states 3 and 4, and the final GetV 5; the clicks
    // print nothing. The posts differ on purpose: one delivered at once, one due in 60 seconds and
    // so still waiting when the test ends, and one for Growl.
    const ProgramRun result = run({
        post({{"Title", "Centre"}, {"subtitle", "S"}, {"informativeText", "I"}, {"actionButtonTitle", "Go"},
              {"soundName", nullptr}, {"handler", "Opened"}, {"openURL", "https://example.org/"},
              {"deliveryAfterSec", 0}}),
        post({{"title", "Later"}, {"deliveryAfterSec", 60}}),
        post({{"postNotificationType", "Growl"}, {"title", "Growl"}, {"subtitle", "S"}, {"informativeText", "I"},
              {"notificationNameList", {"Mail"}}, {"notificationName", "Mail"}, {"identifier", "x"}, {"sticky", 1}}),
        "state", "notification-click 1 action", "notification-click 2", "state", "send Dict GetV [\"clicks\", \"last\"]"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    ASSERT_EQ(result.outputLines.size(), 6u) << result.errorOutput;
    const json before = json::parse(result.outputLines[3]);
    ASSERT_EQ(before["notifications"].size(), 3u) << before.dump();
    // The key "Title" with a capital is accepted for the title, while userInfo keeps the record
    // just as it was posted, with its original spelling. An explicit null for soundName stays
    // null.
    EXPECT_EQ(before["notifications"][0],
              json({{"id", 1}, {"channel", "UserNotification"}, {"title", "Centre"}, {"subtitle", "S"},
                    {"informativeText", "I"}, {"description", nullptr}, {"notificationName", nullptr},
                    {"identifier", nullptr}, {"actionButtonTitle", "Go"}, {"otherButtonTitle", nullptr},
                    {"soundName", nullptr}, {"sticky", nullptr}, {"icon", nullptr}, {"delivered", true},
                    {"userInfo", {{"Title", "Centre"}, {"subtitle", "S"}, {"informativeText", "I"},
                                  {"actionButtonTitle", "Go"}, {"soundName", nullptr}, {"handler", "Opened"},
                                  {"openURL", "https://example.org/"}, {"deliveryAfterSec", 0}}}}));
    // A waiting notification has no id yet, so it can't be the target of a notification-click.
    EXPECT_EQ(before["notifications"][1]["id"], nullptr);
    EXPECT_EQ(before["notifications"][1]["delivered"], false);
    // Leaving soundName out gives the default sound, unlike the explicit null in the first record.
    EXPECT_EQ(before["notifications"][1]["soundName"], "DefaultSoundName");
    const json& growl = before["notifications"][2];
    EXPECT_EQ(growl["channel"], "Growl");
    // The ids are shared by both channels and skip the waiting post, so the third record gets 2.
    // This is the one that "notification-click 2" clicks.
    EXPECT_EQ(growl["id"], 2);
    // Growl's notification has one description, which joins the subtitle and the informative text
    // with a line break.
    EXPECT_EQ(growl["description"], "S\nI");
    EXPECT_EQ(growl["notificationName"], "Mail");
    EXPECT_EQ(growl["identifier"], "x");
    EXPECT_EQ(growl["sticky"], true);
    // Growl's registration takes its names from the record's notificationNameList, and lists them
    // as the default ones too.
    EXPECT_EQ(before["growl"], json({{"applicationName", "Counter"},
                                     {"allNotifications", {"Mail"}},
                                     {"defaultNotifications", {"Mail"}}}));
    // The address in openURL isn't opened when the notification is posted, only once it is
    // clicked.
    EXPECT_EQ(before["workspaceRequests"], json::array());

    const json after = json::parse(result.outputLines[4]);
    // Both clicked notifications are gone, whichever their channel, and the waiting one is left.
    ASSERT_EQ(after["notifications"].size(), 1u);
    EXPECT_EQ(after["notifications"][0]["title"], "Later");
    // One request, from the first record; the Growl record has no openURL and its click adds
    // nothing.
    EXPECT_EQ(after["workspaceRequests"], json({{{"request", "openURL"}, {"target", "https://example.org/"}}}));
    // The handler received the posted record itself, so its own "handler" field can be read back
    // from the dictionary.
    EXPECT_EQ(json::parse(result.outputLines[5])["handler"], "Opened");
}

TEST_F(NotificationProgramTest, WithoutTheCentreGrowlTakesThePostsAndGrowlOffDropsThem) {
    // Each post goes by the switches set before it. The first finds the centre off and goes to
    // Growl, the second finds both off and is dropped.
    const ProgramRun result = run({"notification-centre off", post({{"title", "to Growl"}}), "growl off",
                                   post({{"title", "dropped"}}), "state", "notification-click 9",
                                   "notification-click 1 sideways", "growl maybe"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    // Both posts print a line, even the dropped one, so the state is output 2. at() throws if
    // there are fewer, which fails the test instead of reading past the end.
    const json state = json::parse(result.outputLines.at(2));
    ASSERT_EQ(state["notifications"].size(), 1u);
    EXPECT_EQ(state["notifications"][0]["title"], "to Growl");
    // The record names no notifications, so Growl is registered with the single name "Message".
    EXPECT_EQ(state["growl"]["allNotifications"], json({"Message"}));
    EXPECT_NE(result.errorOutput.find("Growl: not running; the notification \"dropped\" is dropped"), std::string::npos);
    // The id 9 is well formed but not in use, while "1 sideways" fails on its second word; the two
    // cases get different messages.
    EXPECT_NE(result.errorOutput.find("notification-click: no notification is shown with the id 9"), std::string::npos);
    EXPECT_NE(result.errorOutput.find("notification-click: needs an id"), std::string::npos);
    EXPECT_NE(result.errorOutput.find("growl: needs on or off"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::testing
