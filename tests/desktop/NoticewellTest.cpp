// Noticewell against the private session bus: what --print lists for signals sent with gdbus,
// repeats and the defaults file, and the buses it cannot monitor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/Process.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

void emit(const std::string& arguments) {
    ASSERT_EQ(std::system(("gdbus emit --session " + arguments + " >/dev/null").c_str()), 0) << arguments;
}

class NoticewellTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove(defaults()); }
    static fs::path defaults() {
        return fs::path(std::getenv("XDG_CONFIG_HOME")) / "kestrune" / "org.kestrune.Noticewell.plist";
    }
    static void writeDefaults(bool dontPrintSame) {
        fs::create_directories(defaults().parent_path());
        std::ofstream(defaults()) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                     "<key>dontPrintSameNotification</key>"
                                  << (dontPrintSame ? "<true/>" : "<false/>") << "</dict></plist>\n";
    }
    static std::unique_ptr<Process> monitor(const std::string& option = "--print") {
        auto process = std::make_unique<Process>(std::vector<std::string>{NOTICEWELL_BINARY, option});
        EXPECT_TRUE(process->waitFor("monitoring every broadcast signal")) << process->output();
        return process;
    }
};

TEST_F(NoticewellTest, PrintListsEachBroadcastSignalAsTheHandlerGetsItOnce) {
    auto noticewell = monitor();
    emit("--object-path /com/example/Sync --signal com.example.Sync.Done \"'done'\" \"{'PersistentID': <255>}\" "
         "\"uint64 255\"");
    emit("--object-path /com/example/Sync --signal com.example.Sync.Done \"'again'\"");
    emit("--object-path /com/example/Other --signal com.example.Sync.Done");
    ASSERT_TRUE(noticewell->waitFor("object: /com/example/Other")) << noticewell->output();
    const std::string out = noticewell->output();
    EXPECT_NE(out.find("name: com.example.Sync.Done\nobject: /com/example/Sync\nuserInfo: {\"sender\" = \":"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\"path\" = \"/com/example/Sync\"; \"interface\" = \"com.example.Sync\"; \"member\" = \"Done\"; "
                       "\"arg0\" = \"done\"; \"arg1\" = \"{\\\"PersistentID\\\":255}\"; \"arg2\" = 255}\n\n--\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(noticewell->count("object: /com/example/Sync"), 1u) << "the same name and object are listed once";
    // Signals sent to one connection are not distributed notifications.
    ASSERT_EQ(std::system("gdbus emit --session --dest \"$(gdbus call --session --dest org.freedesktop.DBus "
                          "--object-path /org/freedesktop/DBus --method org.freedesktop.DBus.ListNames | "
                          "grep -o \"':1\\.[0-9]*'\" | head -n1 | tr -d \"'\")\" --object-path /com/example/Direct "
                          "--signal com.example.Sync.Done"),
              0);
    emit("--object-path /com/example/Last --signal com.example.Sync.Done");
    ASSERT_TRUE(noticewell->waitFor("object: /com/example/Last"));
    EXPECT_EQ(noticewell->count("object: /com/example/Direct"), 0u);
}

TEST_F(NoticewellTest, RepeatsAreListedWhenTheDefaultsFileOrPrintSameAsks) {
    writeDefaults(false);
    {
        auto noticewell = monitor();
        for (int i = 0; i < 2; ++i) emit("--object-path /a --signal com.example.Sync.Done");
        EXPECT_TRUE(noticewell->waitFor("object: /a", 10, 2)) << noticewell->output();
    }
    writeDefaults(true);
    auto noticewell = monitor("--print-same");
    for (int i = 0; i < 2; ++i) emit("--object-path /b --signal com.example.Sync.Done");
    EXPECT_TRUE(noticewell->waitFor("object: /b", 10, 2)) << noticewell->output();
}

TEST_F(NoticewellTest, ABusThatRefusesMonitoringOrNoBusEndsWithAMessage) {
    PrivateBus refusing("session", "<deny send_destination=\"org.freedesktop.DBus\" "
                                   "send_interface=\"org.freedesktop.DBus.Monitoring\"/>");
    Process refused({NOTICEWELL_BINARY, "--print"}, {{"DBUS_SESSION_BUS_ADDRESS", refusing.address()}});
    EXPECT_EQ(refused.waitForExit(), 1);
    EXPECT_NE(refused.output().find("Noticewell: the session bus refuses monitoring"), std::string::npos)
        << refused.output();

    Process none({NOTICEWELL_BINARY, "--print"}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    EXPECT_EQ(none.waitForExit(), 1);
    EXPECT_NE(none.output().find("Noticewell: no session bus"), std::string::npos) << none.output();
}

TEST_F(NoticewellTest, TheBusGoingAwayEndsItWithAMessage) {
    auto bus = std::make_unique<PrivateBus>("session");
    Process noticewell({NOTICEWELL_BINARY, "--print"}, {{"DBUS_SESSION_BUS_ADDRESS", bus->address()}});
    ASSERT_TRUE(noticewell.waitFor("monitoring every broadcast signal")) << noticewell.output();
    bus.reset();
    EXPECT_EQ(noticewell.waitForExit(), 1);
    EXPECT_EQ(noticewell.count("Noticewell: "), 2u) << noticewell.output();
}

// The window as assistive technology reads it: its title, the entries, read-only, scrolled to the
// newest entry.
TEST_F(NoticewellTest, TheWindowShowsTheEntriesReadOnlyAndScrolledToTheEnd) {
    fs::copy_file("/usr/share/dbus-1/services/org.a11y.Bus.service",
                  fs::path(std::getenv("KESTRUNE_TEST_SERVICES")) / "org.a11y.Bus.service",
                  fs::copy_options::overwrite_existing);
    Process window({NOTICEWELL_BINARY}, {{"NO_AT_BRIDGE", "0"}});
    ASSERT_TRUE(window.waitFor("monitoring every broadcast signal")) << window.output();
    // More entries than the window shows at once.
    for (int i = 1; i <= 40; ++i)
        emit("--object-path /com/example/Entry" + std::to_string(i) + " --signal com.example.Sync.Done \"'entry'\"");
    Process reader({"/usr/bin/python3", (fs::path(KESTRUNE_SOURCE_DIR) / "tests/desktop/peers/noticewell_window.py").string(),
                    "/com/example/Entry40"});
    ASSERT_EQ(reader.waitForExit(30), 0) << reader.output();
    EXPECT_TRUE(reader.waitFor("title Noticewell"));
    EXPECT_TRUE(reader.waitFor("editable no"));
    EXPECT_TRUE(reader.waitFor("last-object /com/example/Entry40")) << reader.output();
    EXPECT_TRUE(reader.waitFor("scrolled-to-end yes")) << reader.output();
}

TEST_F(NoticewellTest, HelpAndVersion) {
    Process help({NOTICEWELL_BINARY, "--help"});
    EXPECT_EQ(help.waitForExit(), 0);
    EXPECT_NE(help.output().find("--print-same"), std::string::npos);
    Process version({NOTICEWELL_BINARY, "--version"});
    EXPECT_EQ(version.waitForExit(), 0);
    EXPECT_EQ(version.output().rfind("noticewell ", 0), 0u);
}

}  // namespace
}  // namespace kestrune::testing
