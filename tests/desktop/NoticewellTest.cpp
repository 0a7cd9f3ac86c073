// Noticewell against the private session bus: what --print lists for signals sent with gdbus,
// repeats and the defaults file, and the buses it cannot monitor.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// Entries first, count of them, each with a line long enough to wrap several times, sent in one
// burst from one connection.
void emitLongEntries(int first, int count) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << (error ? error->message : "");
    std::string words;
    while (words.size() < 400) words += "lorem ipsum dolor sit amet ";
    for (int i = first; i < first + count; ++i) {
        const std::string path = "/com/example/Entry" + std::to_string(i);
        g_dbus_connection_emit_signal(bus, nullptr, path.c_str(), "com.example.Sync", "Done",
                                      g_variant_new("(s)", words.c_str()), nullptr);
    }
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

class NoticewellWindowTest : public NoticewellTest {
protected:
    void SetUp() override {
        fs::copy_file("/usr/share/dbus-1/services/org.a11y.Bus.service",
                      fs::path(std::getenv("KESTRUNE_TEST_SERVICES")) / "org.a11y.Bus.service",
                      fs::copy_options::overwrite_existing);
    }
    // What a screen reader finds once the entry with that object is the last one and the view is
    // at the end ("end") or away from it ("away"), or after twenty seconds of waiting for it.
    static std::string read(const std::string& lastObject, const std::string& position = "end") {
        Process reader({"/usr/bin/python3", (fs::path(KESTRUNE_SOURCE_DIR) / "tests/desktop/peers/noticewell_window.py").string(),
                        lastObject, position});
        EXPECT_EQ(reader.waitForExit(30), 0) << reader.output();
        return reader.output();
    }
    static void xdotool(const std::string& arguments) {
        ASSERT_EQ(std::system(("xdotool search --sync --onlyvisible --name '^Noticewell$' " + arguments).c_str()), 0)
            << arguments;
    }
};

// The window as assistive technology reads it: its title, the entries, read-only, and the newest
// entry in view while the wrapped lines are still being measured, as the window is made
// narrower, and after each new entry, though not when the user has scrolled away.
TEST_F(NoticewellWindowTest, TheWindowShowsTheEntriesReadOnlyAndKeepsTheNewestInView) {
    Process window({NOTICEWELL_BINARY}, {{"NO_AT_BRIDGE", "0"}});
    ASSERT_TRUE(window.waitFor("monitoring every broadcast signal")) << window.output();
    // At once, while the window is still being laid out, and many screens long.
    emitLongEntries(1, 60);
    std::string seen = read("/com/example/Entry60");
    EXPECT_NE(seen.find("title Noticewell"), std::string::npos) << seen;
    EXPECT_NE(seen.find("editable no"), std::string::npos) << seen;
    EXPECT_NE(seen.find("scrolled-to-end yes"), std::string::npos) << seen;

    // Narrower, every line wraps again, and the newest entry stays in view.
    xdotool("windowsize --sync 400 500");
    seen = read("/com/example/Entry60");
    EXPECT_NE(seen.find("scrolled-to-end yes"), std::string::npos) << seen;

    // A user who scrolled back keeps the place while the lines are measured again.
    xdotool("mousemove --window %1 200 200 click --repeat 5 4");
    seen = read("/com/example/Entry60", "away");
    ASSERT_NE(seen.find("scrolled-to-end no"), std::string::npos) << seen;
    xdotool("windowsize --sync 600 500");
    seen = read("/com/example/Entry60", "away");
    EXPECT_NE(seen.find("scrolled-to-end no"), std::string::npos) << seen;

    // A new entry brings the end into view again.
    emitLongEntries(61, 1);
    seen = read("/com/example/Entry61");
    EXPECT_NE(seen.find("scrolled-to-end yes"), std::string::npos) << seen;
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
