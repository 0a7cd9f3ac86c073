// One running copy per bundle on the desktop: later launches, desktop launchers and service
// requests reach the first one, which the tests watch through its control channel.
#include <gtest/gtest.h>
#include <glib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/Program.h"
#include "XWindows.h"  // last: Xlib's macros clash with names in the headers above

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process, with pipes on its input and output, and then lets
// more launches, desktop tools and D-Bus calls on the same bundle try to reach it. This script
// joins the requests it receives into the menu bar title in order of arrival, so one "state" query
// shows what reached the first copy and in which order. Most tests first wait for the title
// "started", which proves that doInit has returned, before they send anything. The fixture
// switches KESTRUNE_PLATFORM to "linux" around each test, and child processes inherit that
// setting.
const char* const kScript = R"JS(
var seen = [];
function note(text) { seen.push(text); return {menuBarItemTitle: seen.join(" | ")}; }
function doInit() { return {eventlist: ["reopen"], menuBarItemTitle: "started"}; }
function doReopen() { return note("reopen"); }
function doOpenURL(url) { return note("url " + url); }
function doOpenFile(paths) { return note("files " + paths.join(",")); }
function doTextService(text) { var r = note("text " + text); r.replaceText = text.toUpperCase(); return r; }
function doFileService(paths) { return note("service files " + paths.length); }
)JS";

// The first launch, with its control channel on pipes.
class Primary {
public:
    // The pipe ends are created close-on-exec, so programs the test starts later do not inherit
    // them and hold the channel open.
    explicit Primary(const fs::path& bundle) {
        int in[2], out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // dup2 gives the copies on descriptors 0 and 1 no close-on-exec flag, so these two
            // survive the exec while the originals close.
            dup2(in[0], 0);
            dup2(out[1], 1);
            setenv("KESTRUNE_PLATFORM", "linux", 1);
            execl(KESTRUNE_BINARY, KESTRUNE_BINARY, "--control", "--bundle", bundle.c_str(), nullptr);
            // Reached only when the exec fails. _exit leaves without running the exit handlers and
            // buffers copied from the test process.
            _exit(127);
        }
        // The parent drops the child's ends. Were out[1] still open here, reading from out_ would
        // never report end of file after the child died.
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    // SIGKILL also ends a primary that is stopped or busy in its script, and waitpid then collects
    // it so that no zombie is left.
    ~Primary() {
        close(in_);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(out_);
    }
    // Sends a line without reading an answer. Any reply stays in the pipe and would be taken by
    // the next ask().
    void tell(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size()));
    }
    // The reply line to one control line ("" when none came within 10 s).
    std::string ask(const std::string& line) {
        const std::string text = line + "\n";
        if (write(in_, text.data(), text.size()) < 0) return "";
        std::string reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{out_, POLLIN, 0};
            // Waiting in slices of 100 ms brings control back to the deadline check even when the
            // child stays silent.
            if (poll(&fd, 1, 100) <= 0) continue;
            char c = 0;
            // Reading one byte at a time stops exactly at the newline, so later output stays in
            // the pipe for the next call.
            if (read(out_, &c, 1) <= 0) break;
            if (c == '\n') return reply;
            reply += c;
        }
        // Reached at the deadline or at end of file, with whatever part of a line had arrived by
        // then.
        return reply;
    }
    // Cuts the title out of the JSON text by searching. In {"title":"started"} the 9-character key
    // begins at 1, the text at 10 and the closing quote is at 17, so the length is 17 - 1 - 9 = 7.
    // The cut ends at the first quote, so titles in these scripts must not contain one. Without
    // the key the whole reply is returned, which then shows up in the failed assertion.
    std::string title() {
        const std::string state = ask("state");
        const auto start = state.find("\"title\":\"");
        if (start == std::string::npos) return state;
        return state.substr(start + 9, state.find('"', start + 9) - start - 9);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_ = copyBundle(fs::path(KESTRUNE_SOURCE_DIR) / "examples" / "Counter.app");
        // The temporary stream closes at the end of the statement, so the script is completely on
        // disk before a launch reads it.
        std::ofstream(bundle_ / "Contents/Resources/Scripts/main.scpt", std::ios::trunc) << kScript;
        setenv("KESTRUNE_PLATFORM", "linux", 1);
    }
    // The variable belongs to the whole test process, so it is set back for the tests that follow.
    void TearDown() override { setenv("KESTRUNE_PLATFORM", "headless", 1); }
    // Puts the bundle option in front of the given arguments. It reads bundle_ at the time of the
    // call, so a test that moves the bundle must update the field first.
    ProgramRun launch(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--bundle", bundle_.string()});
        return runKestrune(arguments, {}, 30);
    }
    fs::path bundle_;
};

TEST_F(SingleInstanceTest, SecondLaunchesForwardReopenUrlsAndFilesAndExitAtOnce) {
    Primary primary(bundle_);
    ASSERT_EQ(primary.title(), "started");
    const fs::path file = bundle_.parent_path() / "a file.txt";
    std::ofstream(file) << "x";

    // With no URL or file to hand over, a second launch arrives as a reopen event, which doInit
    // asked for in its event list.
    ProgramRun reopen = launch({});
    EXPECT_EQ(reopen.exitStatus, 0) << reopen.errorOutput;
    // Declared scheme URLs one call each, unchanged; the rest paths, in one call, missing ones dropped.
    ProgramRun open = launch({"counter://one?x=%20", file.string(), "counter:two", "other:thing",
                              "file://" + bundle_.string()});
    EXPECT_EQ(open.exitStatus, 0) << open.errorOutput;
    EXPECT_EQ(primary.title(), "reopen | url counter://one?x=%20 | url counter:two | files " + file.string() + "," +
                                   bundle_.string());
    // Nothing of the second launches ran a script of its own.
    EXPECT_EQ(reopen.outputLines, std::vector<std::string>{});
}

TEST_F(SingleInstanceTest, ServiceRequestsAnswerWithTheReplacement) {
    Primary primary(bundle_);
    ASSERT_EQ(primary.title(), "started");
    // The script notes the text before it sets replaceText, so the launch prints the upper-case
    // form while the title keeps the original.
    ProgramRun text = launch({"--service-text", "make me loud"});
    EXPECT_EQ(text.exitStatus, 0) << text.errorOutput;
    EXPECT_EQ(text.outputLines, std::vector<std::string>{"MAKE ME LOUD"});
    EXPECT_EQ(primary.title(), "text make me loud");

    // Over D-Bus as another program asks.
    gchar* out = nullptr;
    const std::string call = "gdbus call --session --dest org.kestrune.example.counter --object-path "
                             "/org/kestrune/example/counter --method org.kestrune.Service1.Request "
                             "\"{'text': <'quiet'>}\"";
    ASSERT_TRUE(g_spawn_command_line_sync(call.c_str(), &out, nullptr, nullptr, nullptr));
    // gdbus prints the reply as a tuple in GVariant notation, hence the comma after its single
    // element.
    EXPECT_STREQ(out, "({'text': <'QUIET'>},)\n");
    g_free(out);

    // The clipboard's text, and the replacement put there to paste.
    ASSERT_EQ(std::system("printf 'from clip' | xclip -selection clipboard"), 0);
    ProgramRun clip = launch({"--service-clipboard"});
    EXPECT_EQ(clip.exitStatus, 0) << clip.errorOutput;
    EXPECT_EQ(clip.outputLines, std::vector<std::string>{"FROM CLIP"});
    out = nullptr;
    // An X selection lives in the program that owns it. The launch has already exited, so this
    // only succeeds if the replacement is still being served by a running process.
    ASSERT_TRUE(g_spawn_command_line_sync("xclip -o -selection clipboard", &out, nullptr, nullptr, nullptr));
    EXPECT_STREQ(out, "FROM CLIP");
    g_free(out);
}

TEST_F(SingleInstanceTest, ASilentSelectionOwnerCostsTwoSecondsAndOffersNothing) {
    Primary primary(bundle_);
    ASSERT_EQ(primary.title(), "started");
    // This process owns the clipboard and, busy in the test, never answers.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), owner, CurrentTime);
    // Waits until the server has processed the ownership request. Left in Xlib's buffer, it might
    // not be in force when the launch asks for the clipboard.
    XSync(display, False);
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun clip = launch({"--service-clipboard"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Closing the connection gives up the selection, so it must come after the launch has ended.
    XCloseDisplay(display);
    EXPECT_EQ(clip.exitStatus, 1);
    EXPECT_NE(clip.errorOutput.find("did not answer within 2 seconds"), std::string::npos) << clip.errorOutput;
    // The lower bound shows that the launch really waited; the upper one leaves room for a slow
    // start but stays under the 10 seconds allowed for a stopped primary.
    EXPECT_GT(seconds, 1.9);
    EXPECT_LT(seconds, 8.0);
    EXPECT_EQ(primary.title(), "started");
}

TEST_F(SingleInstanceTest, DesktopLaunchersReachTheRunningCopy) {
    Primary primary(bundle_);
    ASSERT_EQ(primary.title(), "started");
    ASSERT_EQ(std::system("gio launch \"$XDG_DATA_HOME/applications/org.kestrune.example.counter.desktop\""), 0);
    // The launcher may return before the request has arrived, so the title is polled with 50 ms
    // pauses, up to 100 times.
    for (int i = 0; i < 100 && primary.title() != "reopen"; ++i) usleep(50000);
    ASSERT_EQ(std::system("gapplication launch org.kestrune.example.counter"), 0);
    ASSERT_EQ(std::system("gdbus call --session --dest org.kestrune.example.counter --object-path "
                          "/org/kestrune/example/counter --method org.freedesktop.Application.Open "
                          "\"['counter://bus']\" '' '{}' > /dev/null"),
              0);
    // Both launchers count as a reopen, while the Open call over D-Bus delivers its URL to
    // doOpenURL.
    EXPECT_EQ(primary.title(), "reopen | reopen | url counter://bus");
    // The quit action runs the normal shutdown.
    ASSERT_EQ(std::system("gapplication action org.kestrune.example.counter quit"), 0);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(primary.pid(), &status, WNOHANG) == 0; ++i) usleep(50000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SingleInstanceTest, RequestsWaitForTheLaunchAndAreRefusedInTheShutdown) {
    // A later function declaration with the same name replaces the earlier one, so this doInit
    // takes the place of the one in kScript. Each handler spins for 1.5 s to hold its phase open.
    std::ofstream(bundle_ / "Contents/Resources/Scripts/main.scpt", std::ios::trunc) << std::string(kScript) + R"JS(
function busy(ms) { var t = Date.now(); while (Date.now() - t < ms) {} }
function doInit() { busy(1500); return {eventlist: ["reopen", "quit"], menuBarItemTitle: "started"}; }
function doQuit() { busy(1500); }
)JS";
    Primary primary(bundle_);
    usleep(500000);  // the primary is in its init handler now
    const ProgramRun early = launch({"counter://early"});
    EXPECT_EQ(early.exitStatus, 0) << early.errorOutput;
    // The launch came about 0.5 s into the 1.5 s init. Its URL was kept until doInit had returned,
    // and then replaced the title "started".
    EXPECT_EQ(primary.title(), "url counter://early");

    // tell() does not wait for an answer, so the late launch falls inside the 1.5 s of doQuit.
    primary.tell("quit");  // the shutdown starts
    usleep(500000);
    const ProgramRun late = launch({"counter://late"});
    EXPECT_EQ(late.exitStatus, 1);
    EXPECT_NE(late.errorOutput.find("is quitting and refused the request"), std::string::npos) << late.errorOutput;
}

TEST_F(SingleInstanceTest, ASecondLaunchGivesUpOnAStoppedPrimaryAfterTenSecondsAndTheRequestWaitsThere) {
    Primary primary(bundle_);
    ASSERT_EQ(primary.title(), "started");
    // A stopped process stays alive and keeps its bus connection, so the request is delivered to
    // it but not answered.
    kill(primary.pid(), SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun stuck = launch({"counter://patient"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Must come before the next title(), which a stopped primary could not answer.
    kill(primary.pid(), SIGCONT);
    EXPECT_NE(stuck.exitStatus, 0);
    EXPECT_NE(stuck.errorOutput.find(std::to_string(primary.pid())), std::string::npos) << stuck.errorOutput;
    EXPECT_NE(stuck.errorOutput.find("did not answer within 10 seconds"), std::string::npos) << stuck.errorOutput;
    EXPECT_GT(seconds, 9.5);
    EXPECT_LT(seconds, 20.0);
    // Woken, the primary takes what waited for it.
    for (int i = 0; i < 100 && primary.title() == "started"; ++i) usleep(50000);
    EXPECT_EQ(primary.title(), "url counter://patient");
}

// A file that cannot be opened gives an empty string, so the search in the caller fails instead of
// throwing.
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(SingleInstanceTest, TheDesktopEntryLetsUrlOpenersStartAndReachTheApplication) {
    // A bundle whose path needs quoting: the entry runs it through a link named by the id.
    const fs::path spaced = bundle_.parent_path() / "My Apps" / "Counter.app";
    fs::create_directories(spaced.parent_path());
    // The move has to happen before the primary starts, because the bundle path is handed over at
    // launch.
    fs::rename(bundle_, spaced);
    bundle_ = spaced;
    Primary primary(bundle_);
    ASSERT_EQ(primary.title(), "started");
    const fs::path entry = fs::path(std::getenv("XDG_DATA_HOME")) / "applications/org.kestrune.example.counter.desktop";
    const std::string text = fileText(entry);
    // NoDisplay keeps the entry out of application menus while it can still act as a URL handler.
    EXPECT_NE(text.find("NoDisplay=true"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/counter;"), std::string::npos) << text;
    EXPECT_NE(text.find("X-Kestrune-Bundle=" + bundle_.string()), std::string::npos) << text;
    EXPECT_NE(text.find("bundles/org.kestrune.example.counter.app %U"), std::string::npos) << text;
    EXPECT_NE(fileText(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list")
                  .find("x-scheme-handler/counter=org.kestrune.example.counter.desktop"),
              std::string::npos);

    ASSERT_EQ(std::system("xdg-open counter://by-xdg-open"), 0);
    ASSERT_EQ(std::system("gio open counter://by-gio"), 0);
    // Waits for the second opener's URL, then looks for each one anywhere in the title.
    for (int i = 0; i < 100 && primary.title().find("by-gio") == std::string::npos; ++i) usleep(50000);
    const std::string title = primary.title();
    EXPECT_NE(title.find("url counter://by-xdg-open"), std::string::npos) << title;
    EXPECT_NE(title.find("url counter://by-gio"), std::string::npos) << title;
}

TEST_F(SingleInstanceTest, AForeignEntryAndAnotherProgramsDefaultStay) {
    const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(applications);
    // Both foreign files and the default must exist before the primary starts, since its start is
    // what must leave them alone.
    std::ofstream(applications / "org.kestrune.example.counter.desktop") << "[Desktop Entry]\nType=Application\n"
                                                                           "Name=Someone\nExec=true\n";
    std::ofstream(applications / "other.desktop") << "[Desktop Entry]\nType=Application\nName=Other\nExec=true %u\n"
                                                     "MimeType=x-scheme-handler/counter;\n";
    ASSERT_EQ(std::system("gio mime x-scheme-handler/counter other.desktop > /dev/null"), 0);
    Primary primary(bundle_);
    ASSERT_EQ(primary.title(), "started");
    EXPECT_EQ(fileText(applications / "org.kestrune.example.counter.desktop"),
              "[Desktop Entry]\nType=Application\nName=Someone\nExec=true\n");
    EXPECT_NE(fileText(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list")
                  .find("x-scheme-handler/counter=other.desktop"),
              std::string::npos);
}

TEST_F(SingleInstanceTest, WithoutABusOrOnTheHeadlessDesktopEachLaunchRunsAlone) {
    Primary primary(bundle_);
    ASSERT_EQ(primary.title(), "started");
    // The headless desktop is sealed: it runs its own script beside the primary.
    setenv("KESTRUNE_PLATFORM", "headless", 1);
    // One output line is the answer to "state"; "quit" prints none. A forwarded launch would have
    // had no title of its own to report.
    const ProgramRun headless = runKestrune({"--bundle", bundle_.string()}, {"state", "quit"}, 30);
    setenv("KESTRUNE_PLATFORM", "linux", 1);
    ASSERT_EQ(headless.outputLines.size(), 1u) << headless.errorOutput;
    EXPECT_NE(headless.outputLines[0].find("\"title\":\"started\""), std::string::npos);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    const std::string saved = bus ? bus : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const ProgramRun alone = runKestrune({"--bundle", bundle_.string(), "--control"}, {"state", "quit"}, 30);
    // Restored before the assertions, as a failed ASSERT leaves the test at once and later tests
    // need the real bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    ASSERT_EQ(alone.outputLines.size(), 1u) << alone.errorOutput;
    EXPECT_NE(alone.errorOutput.find("Instance: no session bus"), std::string::npos) << alone.errorOutput;
}

}  // namespace
}  // namespace kestrune::testing
