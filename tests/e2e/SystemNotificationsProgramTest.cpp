// System notifications through the headless control channel: posted notifications and store
// keys reach the script, and state shows the registrations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/Program.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Simulates system events with "workspace", "distributed" and "store-set" lines and checks that
// the script's handlers log them. doInit names the notifications and store keys to watch, each
// event then calls the handler for its name, and console.log carries the arguments into the error
// output, where the tests look for them. The final "state" shows the registrations themselves. The
// second test sends lines that are refused before they become events.
const char* const kScript = R"JS(
function doInit() {
    return {nsWorkspaceNotificationList: ["NSWorkspaceDidLaunchApplicationNotification", "NSWorkspaceWillSleepNotification"],
            nsDistributedNotificationList: ["com.example.Sync.Done"],
            scNotificationList: ["State:/Network/Global/IPv4"]};
}
function doNSWorkspaceDidLaunchApplicationNotification(name, object, info) {
    console.log("launched " + info.localizedName + " " + info.processIdentifier + " " + info.extra);
}
function doNSWorkspaceWillSleepNotification(name, object, info) { console.log("sleep " + JSON.stringify([object, info])); }
function docom_example_Sync_Done(name, object, info) { console.log("sync " + JSON.stringify([object, info])); }
function doState__Network_Global_IPv4(value) { console.log("ipv4 " + JSON.stringify(value)); }
)JS";

class SystemNotificationsProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Handler names are "do" and the notification's name, with characters that can't stand in
        // a JavaScript name turned into underscores. The dots of com.example.Sync.Done give
        // docom_example_Sync_Done, and the colon and slash of "State:/" give the two underscores
        // in doState__Network_Global_IPv4.
        bundle_ = exampleBundleWithScript(kScript);
    }
    // Takes the list by value, so "quit" is added to this run's own copy.
    ProgramRun run(std::vector<std::string> lines) {
        lines.push_back("quit");
        return runKestrune({"--headless", "--bundle", bundle_.string()}, lines);
    }
    fs::path bundle_;
};

TEST_F(SystemNotificationsProgramTest, PostedNotificationsAndStoreKeysReachTheScript) {
    // The waits let the first store value reach the script before null replaces it, as the test
    // expects to see both in the log.
    const ProgramRun result = run({
        R"(workspace {"name": "NSWorkspaceDidLaunchApplicationNotification", "userInfo": {"extra": "x", "NSWorkspaceApplicationKey": {"localizedName": "Editor", "bundleIdentifier": "org.example.Editor", "processIdentifier": 4242}}})",
        R"(workspace {"name": "NSWorkspaceWillSleepNotification"})",
        R"(distributed {"name": "com.example.Sync.Done", "object": "/sync", "userInfo": {"PersistentID": 255, "list": [1]}})",
        R"(store-set State:/Network/Global/IPv4 {"PrimaryInterface": "eth0", "Addresses": ["10.0.0.5"]})",
        "wait 0.05",
        "store-set State:/Network/Global/IPv4 null",
        "wait 0.05",
        "state",
    });
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    const std::string& log = result.errorOutput;
    // The application's fields are posted inside NSWorkspaceApplicationKey, but the script reads
    // them straight from info, beside "extra". The nested record has therefore been spread into
    // the top level.
    EXPECT_NE(log.find("launched Editor 4242 x"), std::string::npos) << log;
    // A notification posted without object and userInfo gives the handler null and an empty
    // record, so a script can read fields of info without a check.
    EXPECT_NE(log.find("sleep [null,{}]"), std::string::npos) << log;
    // The number 255 arrives as hexadecimal text padded to sixteen digits, 00000000000000FF, and
    // the "list" entry doesn't arrive at all.
    EXPECT_NE(log.find("sync [\"/sync\",{\"PersistentID\":\"00000000000000FF\"}]"), std::string::npos) << log;
    EXPECT_NE(log.find("ipv4 {\"PrimaryInterface\":\"eth0\",\"Addresses\":[\"10.0.0.5\"]}"), std::string::npos) << log;
    // Setting a key to null also counts as a change, and the handler is called with null.
    EXPECT_NE(log.find("ipv4 null"), std::string::npos) << log;
    // back() on an empty list is undefined, hence the ASSERT. The state is the last output because
    // only "quit" follows it.
    ASSERT_FALSE(result.outputLines.empty());
    const json state = json::parse(result.outputLines.back());
    // The lists are JSON arrays, so their order matters: it is the order in which doInit names
    // them.
    EXPECT_EQ(state["observers"], json::parse(R"({"workspace": ["NSWorkspaceDidLaunchApplicationNotification",
        "NSWorkspaceWillSleepNotification"], "distributed": ["com.example.Sync.Done"]})"));
    // The key stays watched although its value has just been set to null.
    EXPECT_EQ(state["storeKeys"], json::parse(R"(["State:/Network/Global/IPv4"])"));
    EXPECT_EQ(state["watchedFolders"], json::array());
}

TEST_F(SystemNotificationsProgramTest, MalformedLinesGetOneErrorLineEach) {
    // The five bad lines are a record without a name, a list in place of a record, text that isn't
    // JSON, a key without a value, and a store-set with neither.
    const ProgramRun result = run({"workspace {\"userInfo\": {}}", "distributed [1, 2]", "distributed not json",
                                   "store-set State:/Network/Global/IPv4", "store-set", "state"});
    ASSERT_EQ(result.exitStatus, 0) << result.errorOutput;
    const std::string& log = result.errorOutput;
    EXPECT_NE(log.find("workspace: needs a JSON record with a \"name\" text"), std::string::npos) << log;
    EXPECT_NE(log.find("distributed: needs a JSON record with a \"name\" text"), std::string::npos) << log;
    EXPECT_NE(log.find("store-set: needs a key and a JSON value"), std::string::npos) << log;
    // Errors go to the error output only, so the state is the single output line.
    EXPECT_EQ(result.outputLines.size(), 1u);
}

}  // namespace
}  // namespace kestrune::testing
