// The running applications of the X11 desktop as real programs show them (xterm, xeyes under
// openbox), matched to desktop entries, and the host's actions on them seen through xprop.
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/LinuxPlatform.h"
// Last: Xlib's macros clash with names in the headers above.
#include <X11/XKBlib.h>
#include <gdk/gdkx.h>

namespace kestrune::platform::linuxdesktop {
namespace {

namespace fs = std::filesystem;

// Returns what the command prints on standard output. If it cannot be started, out stays null and
// the result is an empty string, since a std::string must not be built from null.
std::string commandOutput(const std::string& command) {
    gchar* out = nullptr;
    g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

// The host platform lives in the test process while the applications it lists are real child
// processes. Tests start a child, wait with await until the model shows the expected state, and
// then check the workspace's answers or the changes gathered in seen_. What other programs do
// arrives asynchronously, so a state is awaited before anything that depends on it is checked.
class RunningApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path entries = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        fs::create_directories(entries);
        // Written before the platform is created, so the entry is there whenever the host reads
        // the installed ones. Its name differs from the window class, which lets a test tell an
        // entry's name from a class name.
        std::ofstream(entries / "fixture.eyes.desktop") << "[Desktop Entry]\nType=Application\nName=Eyes Fixture\n"
                                                           "Exec=xeyes\nStartupWMClass=XEyes\n";
        platform_ = createLinuxPlatform(fs::path(std::getenv("HOME")) / "Host.app");
        model().refresh();
        // Observing begins after the first refresh, so seen_ tells of what happens from here on.
        changes_ = model().observe([this](const ApplicationChange& change) { seen_.push_back(change); });
    }
    // SIGKILL cannot be ignored, and waitpid collects the child because start() tells GLib not to.
    // A child that ended earlier but was not waited for still holds its pid, so the kill cannot
    // hit a stranger. A test that waits for a child itself must take it out of children_.
    void TearDown() override {
        for (GPid pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    RunningApplications& model() { return static_cast<LinuxPlatform&>(*platform_).runningApplications(); }
    // Splits the command by shell quoting rules but runs no shell, so the pid returned is the
    // program's own and can be compared with the one the host finds. The child inherits the
    // environment as it is at this moment.
    GPid start(const std::string& command) {
        gchar** argv = nullptr;
        g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr);
        GPid pid = 0;
        EXPECT_TRUE(g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &pid, nullptr));
        g_strfreev(argv);
        children_.push_back(pid);
        return pid;
    }
    // Returns a copy taken at the time of the call. Its active flag does not follow later changes,
    // so conditions passed to await call find again on each look.
    std::optional<RunningApplication> find(GPid pid) {
        for (const auto& application : platform_->workspace().runningApplications())
            if (application.processIdentifier == pid) return application;
        return std::nullopt;
    }
    // The empty tick every 0.02 s keeps the loop turning, so a condition that no event announces,
    // such as a child's exit, is still looked at again. The result is false if the condition does
    // not come true within the limit.
    bool await(const std::function<bool()>& condition) {
        const Handle tick = platform_->runLoop().scheduleRepeating(0.02, [] {});
        return platform_->runLoop().runUntil(condition, 10);
    }
    // Searches everything recorded since SetUp, so it tells that a change happened at some point,
    // not when or in what order.
    bool sawChange(ApplicationChange::Kind kind, GPid pid) const {
        for (const auto& change : seen_)
            if (change.kind == kind && change.application.processIdentifier == pid) return true;
        return false;
    }
    // Looks at the first window alone. xprop prints "Iconic" for a minimised window and "Normal"
    // for a shown one; the text "no window" contains neither, so a missing window fails both
    // checks.
    std::string windowState(GPid pid) {
        const auto windows = model().windowsOf(pid);
        if (windows.empty()) return "no window";
        return commandOutput("xprop -id " + std::to_string(windows.front()) + " WM_STATE");
    }

    std::unique_ptr<Platform> platform_;
    // Declared after platform_, so it is destroyed before the platform it came from.
    Handle changes_;
    std::vector<ApplicationChange> seen_;
    std::vector<GPid> children_;
};

TEST_F(RunningApplicationsTest, WindowProgramsAreListedInStartOrderWithTheirEntriesAndTheHostFirst) {
    const GPid xterm = start("xterm -title first");
    // xterm must be listed before xeyes starts; otherwise either window could come first and the
    // order checked below would be left to chance.
    ASSERT_TRUE(await([&] { return find(xterm).has_value(); }));
    const GPid xeyes = start("xeyes");
    ASSERT_TRUE(await([&] { return find(xeyes).has_value(); }));

    const auto all = platform_->workspace().runningApplications();
    ASSERT_EQ(all.size(), 3u);
    // The host is this test process, hence getpid(). With the two children it makes up the three
    // entries; openbox itself is not listed.
    EXPECT_EQ(all[0].processIdentifier, getpid());
    EXPECT_EQ(all[0].localizedName, "Host");
    EXPECT_EQ(all[1].processIdentifier, xterm);
    EXPECT_EQ(all[2].processIdentifier, xeyes);
    // xeyes by the fixture entry's StartupWMClass: the entry stands in for a bundle. It sets no
    // _NET_WM_PID; its pid is the X server's record of the client.
    EXPECT_EQ(all[2].bundleIdentifier, "fixture.eyes");
    EXPECT_EQ(all[2].localizedName, "Eyes Fixture");
    // The path is that of the .desktop file itself.
    EXPECT_EQ(all[2].bundlePath, fs::path(std::getenv("XDG_DATA_HOME")) / "applications/fixture.eyes.desktop");
    EXPECT_TRUE(all[2].bundleURL && all[2].bundleURL->starts_with("file:///"));
    EXPECT_EQ(all[1].localizedName, "XTerm");
    EXPECT_TRUE(sawChange(ApplicationChange::Kind::launched, xterm));
    EXPECT_TRUE(sawChange(ApplicationChange::Kind::launched, xeyes));
    // openbox focuses a new window that takes input; xeyes takes none.
    ASSERT_TRUE(await([&] { return find(xterm)->active; }));
    EXPECT_EQ(platform_->workspace().frontmostApplication()->processIdentifier, xterm);
    EXPECT_FALSE(find(xeyes)->active);
}

TEST_F(RunningApplicationsTest, ActivateHideAndTerminateReachTheWindowManager) {
    const GPid xterm = start("xterm");
    ASSERT_TRUE(await([&] { return find(xterm).has_value(); }));
    const GPid other = start("xterm -class Other");
    // Once the second xterm has the focus, the first is in the background, so its later activation
    // is a real change, with a deactivation of this one to go with it.
    ASSERT_TRUE(await([&] { return find(other) && find(other)->active; }));
    const GPid xeyes = start("xeyes");
    ASSERT_TRUE(await([&] { return find(xeyes).has_value(); }));
    Workspace& workspace = platform_->workspace();

    // True does not yet mean hidden: the window manager acts in its own time, so the effect is
    // awaited in the window's WM_STATE.
    ASSERT_TRUE(workspace.hideApplication(*find(xterm)));
    ASSERT_TRUE(await([&] { return windowState(xterm).find("Iconic") != std::string::npos; })) << windowState(xterm);
    // Activating restores it and brings it to the front.
    ASSERT_TRUE(workspace.activateApplication(*find(xterm)));
    ASSERT_TRUE(await([&] { return find(xterm)->active; }));
    EXPECT_NE(windowState(xterm).find("Normal"), std::string::npos) << windowState(xterm);
    EXPECT_TRUE(sawChange(ApplicationChange::Kind::activated, xterm));
    EXPECT_TRUE(sawChange(ApplicationChange::Kind::deactivated, other));

    ASSERT_TRUE(workspace.terminateApplication(*find(xeyes)));
    // The ended xeyes is not waited for until TearDown, so its pid still exists here. It has to
    // leave the list without the pid vanishing.
    ASSERT_TRUE(await([&] { return !find(xeyes); }));
    EXPECT_TRUE(sawChange(ApplicationChange::Kind::terminated, xeyes));
    // The host is not ended this way; nor is what is not running.
    EXPECT_FALSE(workspace.terminateApplication(workspace.currentApplication()));
    RunningApplication gone;
    gone.processIdentifier = 999999;
    EXPECT_FALSE(workspace.activateApplication(gone));
}

// Relies on gtk3-widget-factory being installed together with its desktop entry; SetUp writes an
// entry for xeyes alone.
TEST_F(RunningApplicationsTest, AGtkApplicationIsMatchedToTheInstalledEntryNamedLikeItsWindowClass) {
    // Its window carries no application id and its entry no StartupWMClass: the entry's id is
    // the window's instance name.
    const GPid factory = start("gtk3-widget-factory");
    ASSERT_TRUE(await([&] { return find(factory).has_value(); }));
    const auto found = *find(factory);
    EXPECT_EQ(found.bundleIdentifier, "gtk3-widget-factory");
    EXPECT_EQ(found.localizedName, "Widget Factory");
    // Stops the test before the next line dereferences an empty path.
    ASSERT_TRUE(found.bundlePath);
    EXPECT_EQ(found.bundlePath->filename(), "gtk3-widget-factory.desktop");
}

TEST_F(RunningApplicationsTest, WhenTheWindowManagerQuitsTheMappedWindowsStandInForItsStaleLists) {
    const GPid xterm = start("xterm");
    // xterm has to be active before openbox goes, so that there is an active window to become
    // stale.
    ASSERT_TRUE(await([&] { return find(xterm) && find(xterm)->active; }));
    ASSERT_EQ(std::system("openbox --exit"), 0);
    // Only its coming shows the new window: no window manager lists it.
    const GPid xeyes = start("xeyes");
    ASSERT_TRUE(await([&] { return find(xeyes).has_value(); }));
    EXPECT_TRUE(find(xterm).has_value());
    // xterm was active under openbox and still runs, yet no application may be called frontmost
    // once nobody keeps that record up to date.
    EXPECT_FALSE(platform_->workspace().frontmostApplication()) << "the quit manager's active window is stale";
}

TEST_F(RunningApplicationsTest, WithoutAWindowManagerTheMappedWindowsStandIn) {
    // A desktop of its own without openbox, where the host is asked through its control lines.
    const fs::path bundle = fs::path(std::getenv("HOME")) / "Host.app";
    fs::copy(fs::path(KESTRUNE_SOURCE_DIR) / "examples/Counter.app", bundle, fs::copy_options::recursive);
    // After "sh -c" and the script, the next arguments become $0, the program, and $1, the bundle.
    // The loop holds the lookup back until the xeyes window exists, $! is the pid of xeyes, and
    // the last command ends it so that the session can finish.
    const std::string script = "xeyes & until xdotool search --class XEyes >/dev/null; do sleep 0.05; done; "
                               "echo $!; printf 'applications XEyes\\nquit\\n' | KESTRUNE_PLATFORM=linux \"$0\" --control "
                               "--bundle \"$1\"; kill $!";
    // GLib wants a null-terminated array of non-const strings; it does not write to them, which is
    // why the cast below is allowed. The script string has to outlive the call.
    const gchar* argv[] = {KESTRUNE_SOURCE_DIR "/tests/desktop/desktop-session.sh", "--no-wm", "sh", "-c",
                           script.c_str(), KESTRUNE_BINARY, bundle.c_str(), nullptr};
    gchar *out = nullptr, *err = nullptr;
    gint status = -1;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                             &status, nullptr));
    // Both buffers are set once the spawn has succeeded, so the assertion above has to come before
    // these copies.
    const std::string output = out, errors = err;
    g_free(out);
    g_free(err);
    // The pid first, then the lookup's line; xeyes says no _NET_WM_PID, the X server does.
    const std::string pid = output.substr(0, output.find('\n'));
    EXPECT_NE(output.find("\"localizedName\":\"XEyes\""), std::string::npos) << output << errors;
    // The comma ends the number: with pid 4321 the text searched for is "processIdentifier":4321,
    // and a pid of 43210 does not match.
    EXPECT_NE(output.find("\"processIdentifier\":" + pid + ","), std::string::npos) << output;
    EXPECT_NE(errors.find("no window manager publishes _NET_CLIENT_LIST"), std::string::npos) << errors;
}

TEST_F(RunningApplicationsTest, MinimisingAllItsWindowsHidesAnApplicationAndActivatingShowsItAgain) {
    std::vector<std::pair<std::string, GPid>> posted;
    // Keeps the notifications in order of arrival as name and pid. Both observers share it, so the
    // positions in posted show how hiding and showing follow each other.
    auto record = [&](const PostedNotification& notification) {
        posted.emplace_back(notification.name, notification.application->processIdentifier);
    };
    NotificationCenters& centres = platform_->notificationCenters();
    // Both observers are in place before xeyes starts, and the handles are kept to the end of the
    // test.
    const Handle hides = centres.addWorkspaceObserver("NSWorkspaceDidHideApplicationNotification", record);
    const Handle unhides = centres.addWorkspaceObserver("NSWorkspaceDidUnhideApplicationNotification", record);
    const GPid xeyes = start("xeyes");
    ASSERT_TRUE(await([&] { return find(xeyes).has_value(); }));

    ASSERT_EQ(std::system(("xdotool search --pid " + std::to_string(xeyes) + " --class XEyes windowminimize").c_str()), 0);
    ASSERT_TRUE(await([&] { return !posted.empty(); }));
    // Compares the whole list, so a second notification or an early unhide would fail here too.
    EXPECT_EQ(posted, (decltype(posted){{"NSWorkspaceDidHideApplicationNotification", xeyes}}));
    ASSERT_TRUE(platform_->workspace().activateApplication(*find(xeyes)));
    ASSERT_TRUE(await([&] { return posted.size() > 1; }));
    EXPECT_EQ(posted[1], std::make_pair(std::string("NSWorkspaceDidUnhideApplicationNotification"), xeyes));

    // A window manager that changes nothing on the root window but the window's own state.
    const std::string window = std::to_string(model().windowsOf(xeyes).front());
    // "32a" tells xprop that the property is a list of 32-bit atoms. It is written straight onto
    // the window without asking openbox. The window was shown again just before, so this is a new
    // hide and becomes the third entry in posted.
    ASSERT_EQ(std::system(("xprop -id " + window + " -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN").c_str()), 0);
    ASSERT_TRUE(await([&] { return posted.size() > 2; }));
    EXPECT_EQ(posted[2], std::make_pair(std::string("NSWorkspaceDidHideApplicationNotification"), xeyes));
}

TEST_F(RunningApplicationsTest, AnotherBundleIsAWindowlessBusProgramWithItsInfoPlistAndQuitsWhenTerminated) {
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string. The copy
    // gives the other program a bundle path different from the host's.
    std::string pattern = (fs::temp_directory_path() / "kestrune-other-XXXXXX").string();
    const fs::path bundle = fs::path(mkdtemp(pattern.data())) / "Counter.app";
    fs::copy(fs::path(KESTRUNE_SOURCE_DIR) / "examples/Counter.app", bundle, fs::copy_options::recursive);
    // The child takes its environment when it is spawned, so the variable is switched for just
    // that moment and then put back for this process.
    setenv("KESTRUNE_PLATFORM", "linux", 1);
    const GPid other = start(std::string(KESTRUNE_BINARY) + " --bundle " + bundle.string());
    setenv("KESTRUNE_PLATFORM", "headless", 1);
    // Its bus name may come before the desktop entry it writes at start is read.
    ASSERT_TRUE(await([&] {
        const auto listed = find(other);
        return listed && listed->bundleIdentifier;
    }));
    const auto found = *find(other);
    EXPECT_EQ(found.bundleIdentifier, "org.kestrune.example.counter");
    EXPECT_EQ(found.localizedName, "Counter");
    // Here the path is the bundle directory, not a desktop entry as with xeyes.
    EXPECT_EQ(found.bundlePath, bundle);
    ASSERT_TRUE(platform_->workspace().terminateApplication(found));
    int status = -1;
    // WNOHANG returns 0 while the child still runs, so the main loop keeps turning between looks
    // instead of blocking in the wait.
    ASSERT_TRUE(await([&] { return waitpid(other, &status, WNOHANG) == other; }));
    // The child has been collected, so the system may give its pid to another process. Left in the
    // list, TearDown would send SIGKILL to that pid.
    children_.erase(std::find(children_.begin(), children_.end(), other));
    // A normal exit with status 0 shows that the program quit by itself and was not killed by a
    // signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(await([&] { return !find(other); }));
}

// std::system blocks and no main loop runs between the xdotool commands and the reads, so
// generation() has to notice the input by itself. The start of xeyes is awaited through the loop
// instead.
TEST_F(RunningApplicationsTest, TheChangeCounterMovesWithThePointerKeysAndApplicationsOnly) {
    DesktopChanges& changes = platform_->desktopChanges();
    const auto still = platform_->desktopChanges().generation();
    EXPECT_EQ(platform_->desktopChanges().generation(), still);
    ASSERT_EQ(std::system("xdotool mousemove 17 23"), 0);
    const auto moved = platform_->desktopChanges().generation();
    EXPECT_GT(moved, still);
    ASSERT_EQ(std::system("xdotool keydown shift"), 0);
    const auto held = platform_->desktopChanges().generation();
    EXPECT_GT(held, moved);
    ASSERT_EQ(std::system("xdotool keyup shift"), 0);
    const auto released = platform_->desktopChanges().generation();
    const GPid xeyes = start("xeyes");
    ASSERT_TRUE(await([&] { return find(xeyes).has_value(); }));
    EXPECT_GT(changes.generation(), released);
}

TEST_F(RunningApplicationsTest, ButtonsBeyondTheThirdAreSeenAndTheWheelIsNot) {
    InputState& input = platform_->inputState();
    ASSERT_EQ(std::system("xdotool mousedown 8"), 0);
    // X button 8 is reported as bit 3, value 8, and X button 2 as bit 2, value 4: the bits do not
    // follow X's numbers. Buttons 4 to 7 are by convention the wheel, which is why 8 comes
    // directly after the third.
    EXPECT_EQ(input.pressedMouseButtons(), 1u << 3);
    ASSERT_EQ(std::system("xdotool mouseup 8 mousedown 2"), 0);
    EXPECT_EQ(input.pressedMouseButtons(), 1u << 2);
    ASSERT_EQ(std::system("xdotool mouseup 2 click 4"), 0);
    EXPECT_EQ(input.pressedMouseButtons(), 0u);
}

// Each change moves the counter whether it is read at once or after the main loop had its
// events; in between, a look with nothing changed sends the X server no request at all.
TEST_F(RunningApplicationsTest, InputMovesTheCounterAndALookWithNothingChangedAsksTheServerNothing) {
    // This is GDK's own connection, so requests made through it count in the serial read below.
    // Xlib raises that number with each request it issues.
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    // The order matters: each press is followed by its release, so a pass ends with nothing held.
    // The relative move leaves the pointer at 307,209, so the warp to 300,200 is a real move again
    // in the second pass.
    const struct {
        const char* change;
        const char* command;
    } cases[] = {
        {"a warp", "xdotool mousemove 300 200"},
        {"the pointer device", "xdotool mousemove_relative 7 9"},
        {"a button", "xdotool mousedown 1"},
        {"its release", "xdotool mouseup 1"},
        {"a modifier", "xdotool keydown shift"},
        {"its release", "xdotool keyup shift"},
    };
    for (const bool afterTheMainLoop : {false, true})
        for (const auto& each : cases) {
            SCOPED_TRACE(std::string(each.change) + (afterTheMainLoop ? " after the main loop" : " read at once"));
            const auto before = platform_->desktopChanges().generation();
            const unsigned long serial = XNextRequest(x);
            // The read above has already taken in what was left from the previous case, so this
            // second one must find nothing new. An unchanged serial then shows that it was
            // answered without a request.
            EXPECT_EQ(platform_->desktopChanges().generation(), before);
            EXPECT_EQ(XNextRequest(x), serial);
            ASSERT_EQ(std::system(each.command), 0);
            // Lets the main loop take the input events off the queue before the counter is read;
            // the change must not be lost that way.
            if (afterTheMainLoop) platform_->runLoop().runFor(0.2);
            EXPECT_GT(platform_->desktopChanges().generation(), before);
        }

    // A lock another program sets, with no key: XKB tells GDK.
    const auto before = platform_->desktopChanges().generation();
    // A connection of its own makes the lock come from another client. XkbLockModifiers merely
    // queues its request; closing the display sends it.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    // The first LockMask says which modifier to touch and the second sets it, so other locks stay
    // as they are.
    XkbLockModifiers(other, XkbUseCoreKbd, LockMask, LockMask);
    XCloseDisplay(other);
    // Unlike the cases above this is awaited, because the news of the lock comes through GDK's
    // events and needs the main loop to run.
    EXPECT_TRUE(await([&] { return platform_->desktopChanges().generation() > before; }));
    EXPECT_NE(platform_->inputState().modifierFlags() & modifier::capsLock, 0u);
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
