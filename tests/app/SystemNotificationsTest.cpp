// Workspace, distributed, configuration-store and folder notifications on the headless desktop:
// what the handlers receive, how registrations add up, and what the store delivers when.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/headless/SystemEvents.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

// A handler is called "do" plus the notification's name or the store's key, with each character
// that cannot stand in a function name turned into an underscore: "State:/Network/Global/IPv4"
// becomes doState__Network_Global_IPv4, where ":" and "/" give two in a row. The log helper keeps
// the first three arguments, so anything passed after them does not disturb the expected texts.
const char* const kScript = R"JS(
function doInit() { return {}; }
function log(handler, args) { console.log(handler + " " + JSON.stringify(Array.from(args).slice(0, 3))); }
function doNSWorkspaceDidLaunchApplicationNotification() { log("launch", arguments); }
function doNSWorkspaceWillSleepNotification() { log("sleep", arguments); }
function docom_example_Sync_Done() { log("sync", arguments); }
function doState__Network_Global_IPv4(value) { console.log("ipv4 " + JSON.stringify(value)); }
function doGSettings__org_gnome_desktop_interface_color_scheme(value) { console.log("scheme " + JSON.stringify(value)); }
function doFSEvent(folders) { console.log("fsevent " + JSON.stringify(folders)); }
)JS";

class SystemNotificationsTest : public HostFixture {
protected:
    void SetUp() override { startHost(kScript); }
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
    // Gives the simulated centers behind the host's platform, through which a test posts
    // notifications as other programs would. It relies on the host running on the headless
    // platform.
    platform::headless::SimulatedNotificationCenters& centers() {
        return *platform::headless::headlessNotificationCenters(host().platform());
    }
    platform::headless::SimulatedConfigurationStore& store() {
        return *platform::headless::headlessConfigurationStore(host().platform());
    }
    // Store changes and folder events arrive through the run loop, so a test has to let it run
    // before it looks for them.
    void turn(double seconds = 0.01) { host().platform().runLoop().runFor(seconds); }
    static platform::PostedNotification notification(std::string name, Dictionary userInfo = {},
                                                      Value object = Value::missingValue()) {
        return {std::move(name), std::move(object), std::move(userInfo), std::nullopt};
    }
};

TEST_F(SystemNotificationsTest, AWorkspaceNotificationPassesTextsNumbersAndTheApplicationsRecord) {
    apply(record({{"NSWorkspaceNotificationList", list({text("NSWorkspaceDidLaunchApplicationNotification")})}}));
    Dictionary userInfo;
    userInfo.set("count", Value::int32(2));
    userInfo.set("label", Value("x"));
    // A list is neither text nor number and is left out of what the script receives.
    userInfo.set("list", Value(List{Value("dropped")}));
    // This entry clashes with the application's own process identifier, and the application's
    // value of 4242 must win.
    userInfo.set("processIdentifier", Value("replaced by the application's"));
    platform::PostedNotification launched = notification("NSWorkspaceDidLaunchApplicationNotification", userInfo,
                                                         Value("an object no workspace notification has"));
    platform::RunningApplication application;
    application.localizedName = "Editor";
    application.bundleIdentifier = "org.example.Editor";
    application.processIdentifier = 4242;
    launched.application = application;
    centers().postWorkspaceNotification(launched);
    // Only the start of the line is compared, up to the process identifier, because further
    // application fields follow. The bundle identifier is checked separately below.
    ASSERT_TRUE(logged("launch [\"NSWorkspaceDidLaunchApplicationNotification\",\"an object no workspace "
                       "notification has\",{\"count\":2,\"label\":\"x\",\"processIdentifier\":4242,"));
    EXPECT_TRUE(logged("\"bundleIdentifier\":\"org.example.Editor\""));
    EXPECT_FALSE(logged("dropped"));
}

TEST_F(SystemNotificationsTest, DistributedUserInfoKeepsTextsAndNumbersWithPersistentIDsInHexadecimal) {
    apply(record({{"nsdistributednotificationlist", list({text("com.example.Sync.Done")})}}));
    Dictionary userInfo;
    // Persistent IDs become 16 hexadecimal digits, padded with zeros: 255 gives 00000000000000FF.
    // The number -1 is widened to 64 bits first and gives sixteen Fs, and the text "4096" is read
    // as a decimal number, giving 1000 in hexadecimal. The keys are matched in several spellings.
    userInfo.set("PersistentID", Value::int32(255));
    userInfo.set("Library PersistentID", Value::int32(-1));
    userInfo.set("Persistent ID", Value("4096"));
    // A value above 32 bits shows that no digits are lost on the way to the script.
    userInfo.set("Playlist PersistentID", Value::int64(0x123456789ABCDEFLL));
    userInfo.set("nested", Value(Dictionary{}));
    centers().postDistributedNotification(notification("com.example.Sync.Done", userInfo, Value("/com/example")));
    EXPECT_TRUE(logged("sync [\"com.example.Sync.Done\",\"/com/example\",{\"PersistentID\":\"00000000000000FF\","
                       "\"Library PersistentID\":\"FFFFFFFFFFFFFFFF\",\"Persistent ID\":\"0000000000001000\","
                       "\"Playlist PersistentID\":\"0123456789ABCDEF\"}]"));

    clearLog();
    // Without an object or user info, the handler still gets all three arguments: null stands for
    // the object and an empty record for the user info.
    centers().postDistributedNotification(notification("com.example.Sync.Done"));
    EXPECT_TRUE(logged("sync [\"com.example.Sync.Done\",null,{}]"));
}

TEST_F(SystemNotificationsTest, EachRegistrationCallsOnceAndTheEventListDoesNotGateThem) {
    // The event list names only "run", yet the notification handler is still called: registrations
    // do not depend on it.
    apply(record({{"eventlist", list({text("run")})},
                  {"nsdistributednotificationlist", list({text("com.example.Sync.Done")})}}));
    // Registrations add up over records, so the repeated name is entered a second time. The number
    // and the two unsuitable names are left out without spoiling the rest of the list.
    apply(record({{"nsdistributednotificationlist",
                   list({text("com.example.Sync.Done"), integer(3), text("Sync.Done"), text("bad name.x-y")})},
                  {"nsworkspacenotificationlist", list({})}}));
    EXPECT_TRUE(logged("is no text, skipped: 3"));
    EXPECT_TRUE(logged("'Sync.Done' is no INTERFACE.MEMBER signal name"));
    EXPECT_EQ(delegate().systemNotifications.distributedObserverNames,
              (std::vector<std::string>{"com.example.Sync.Done", "com.example.Sync.Done"}));
    EXPECT_TRUE(delegate().systemNotifications.workspaceObserverNames.empty());
    centers().postDistributedNotification(notification("com.example.Sync.Done"));
    // Two registrations of one name mean two calls for a single notification.
    EXPECT_EQ(loggedCount("sync [\"com.example.Sync.Done\""), 2u);
}

TEST_F(SystemNotificationsTest, OnlyTheFirstKeyListIsWatchedAndRunHandlerCallsEachWithItsValue) {
    // With no keys watched yet there is nothing to call, so this record has no effect on the
    // script.
    apply(record({{"runscnotificationhandler", integer(1)}}));
    EXPECT_FALSE(logged("ipv4"));
    // The value is set before the key is watched, so the later "ipv4 {}" comes from the request to
    // run the handlers and not from a change.
    store().setValue("State:/Network/Global/IPv4", Value(Dictionary{}));
    apply(record({{"scnotificationlist", list({text("State:/Network/Global/IPv4"),
                                               text("GSettings:/org.gnome.desktop.interface/color-scheme")})}}));
    // The second list is ignored because one is already watched, while the request in the same
    // record still runs the handlers for the first list's keys.
    apply(record({{"scnotificationlist", list({text("State:/Network/Global/DNS")})}, {"runscnotificationhandler", integer(1)}}));
    EXPECT_EQ(delegate().scNotificationKeyArray,
              (std::vector<std::string>{"State:/Network/Global/IPv4", "GSettings:/org.gnome.desktop.interface/color-scheme"}));
    EXPECT_TRUE(logged("ipv4 {}"));
    // A watched key without a value is reported as null.
    EXPECT_TRUE(logged("scheme null"));
}

TEST_F(SystemNotificationsTest, ABurstOfChangesCallsEachHandlerOnceWithTheLatestDifferingValue) {
    apply(record({{"scnotificationlist", list({text("GSettings:/org.gnome.desktop.interface/color-scheme"),
                                               text("State:/Network/Global/IPv4")})}}));
    const std::string key = "GSettings:/org.gnome.desktop.interface/color-scheme";
    // Three changes to two keys come before the loop turns. Each handler is then called once, and
    // "prefer-light" is never seen by the script because "prefer-dark" has replaced it by then.
    store().setValue(key, Value("prefer-light"));
    store().setValue(key, Value("prefer-dark"));
    store().setValue("State:/Network/Global/IPv4", Value(List{Value("10.0.0.2")}));
    EXPECT_FALSE(logged("scheme"));  // delivered on the next turn of the loop
    turn();
    EXPECT_EQ(loggedCount("scheme"), 1u);
    EXPECT_TRUE(logged("scheme \"prefer-dark\""));
    EXPECT_TRUE(logged("ipv4 [\"10.0.0.2\"]"));

    // Back and forth within one turn: the handler already has that value.
    clearLog();
    // What counts is the difference from the value last delivered, not the number of changes: the
    // key ends at "prefer-dark" again, so no call is made.
    store().setValue(key, Value("default"));
    store().setValue(key, Value("prefer-dark"));
    turn();
    EXPECT_FALSE(logged("scheme"));

    // Taking the value away is a change too, and the handler receives null.
    store().setValue(key, std::nullopt);
    turn();
    EXPECT_TRUE(logged("scheme null"));
}

TEST_F(SystemNotificationsTest, FolderListsReplaceTheWatchAndAnEmptyOneStopsIt) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("HOME")) / "watched";
    fs::create_directories(folder);
    apply(record({{"fseventfolderlist", list({text(folder.string())})}}));
    ASSERT_TRUE(delegate().fsevent_stream);
    EXPECT_EQ(delegate().fsevent_stream->paths(), (std::vector<std::string>{folder.string()}));
    std::ofstream(folder / "a") << "1";
    // File events come from the real file system at a time the test cannot set, so it waits up to
    // five seconds for the log line.
    ASSERT_TRUE(runUntil([&] { return logged("fsevent"); }, 5));
    // The script is told the folder, with a slash at its end, and not the file that changed.
    EXPECT_TRUE(logged("fsevent [\"" + folder.string() + "/\"]"));

    // A value of the wrong kind leaves the present watch running; only a list can replace or stop
    // it.
    apply(record({{"fseventfolderlist", text("not a list")}}));
    EXPECT_TRUE(delegate().fsevent_stream);
    apply(record({{"fseventfolderlist", list({})}}));
    EXPECT_FALSE(delegate().fsevent_stream);
    clearLog();
    std::ofstream(folder / "b") << "2";
    // Silence can only be checked after some time has passed, so the loop runs for 1.3 seconds to
    // give a late event the chance to show up.
    turn(1.3);
    EXPECT_FALSE(logged("fsevent"));
}

}  // namespace
}  // namespace kestrune::testing
