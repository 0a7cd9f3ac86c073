// The workspace requests a notification click makes, against the desktop's own peers: the user's
// default applications (a sealed mimeapps.list and desktop entries), a file manager and KRunner
// on the bus, and openbox raising one of two programs' windows, found as the workspace finds
// them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Library/Log.h"
#include "NotificationPeers.h"
#include "platform/linux/LinuxPlatform.h"

namespace kestrune::platform::linuxdesktop::testing {
namespace {

namespace fs = std::filesystem;

// The signature gives the shape of the recorded parameters: a list of addresses and a startup id.
constexpr const char* kFileManagerIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg direction="in" type="as"/><arg direction="in" type="s"/></method>
  </interface>
</node>)";

// A single string argument, which GVariant prints as a tuple with a trailing comma: ('receipts',).
constexpr const char* kKRunnerIntrospection = R"(<node>
  <interface name="org.kde.krunner.App">
    <method name="query"><arg direction="in" type="s"/></method>
  </interface>
</node>)";

// A file that does not exist reads as empty text, so started() can be polled before the
// application has written anything.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets its own platform and a log kept in memory, while the started file records what
// the launched application was given. Launches and bus calls finish later, so tests wait for their
// results with spinUntil.
class WorkspaceRequestsTest : public ::testing::Test {
protected:
    // Writes the desktop entry, the defaults and the note before the platform is made, so that it
    // finds them in place. HOME, XDG_DATA_HOME and XDG_CONFIG_HOME must be set, since a path
    // cannot be built from null.
    void SetUp() override {
        home_ = std::getenv("HOME");
        // An application that writes what it was started with and the token it was handed.
        const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        fs::create_directories(applications);
        std::ofstream(applications / "org.example.Recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nMimeType=text/plain;inode/directory;"
               "x-scheme-handler/kestrune-test;\nExec=sh -c 'echo \"$1 $XDG_ACTIVATION_TOKEN\" >> \""
            << (home_ / "started").string() << "\"' sh %u\n";
        // Names the recorder as the default for text files, folders and the test scheme, so each
        // kind of request leaves its trace in the same file.
        std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list")
            << "[Default Applications]\ntext/plain=org.example.Recorder.desktop\n"
               "inode/directory=org.example.Recorder.desktop\n"
               "x-scheme-handler/kestrune-test=org.example.Recorder.desktop\n";
        std::ofstream(home_ / "note.txt") << "hello\n";
        platform_ = createLinuxPlatform(home_ / "Host.app");
        // After the platform, which points the log at the host's own output.
        log::setSink([this](std::string_view line) { log_.emplace_back(line); });
    }
    void TearDown() override {
        // The platform goes first, while its last log lines still have a sink. The sink is then
        // removed because it holds a pointer to this fixture, which is about to be destroyed.
        platform_.reset();
        log::setSink(nullptr);
    }
    WorkspaceRequests& requests() { return platform_->workspaceRequests(); }
    // Looks the process up in the workspace's own list, so a test can wait until the platform
    // knows a program it has just started.
    bool running(pid_t pid) {
        for (const auto& application : platform_->workspace().runningApplications())
            if (application.processIdentifier == pid) return true;
        return false;
    }
    std::string started() const { return readFile(home_ / "started"); }
    bool logged(const std::string& fragment) const {
        for (const auto& line : log_)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

    fs::path home_;
    std::unique_ptr<Platform> platform_;
    std::vector<std::string> log_;
};

TEST_F(WorkspaceRequestsTest, AddressesAndFilesOpenWithTheUsersDefaultApplicationAndTheClicksToken) {
    // The scheme's handler receives both the address and the click's token, which reaches it in
    // XDG_ACTIVATION_TOKEN.
    requests().openURL("kestrune-test://page/1", {"token-7"});
    ASSERT_TRUE(spinUntil([&] { return started().find("kestrune-test://page/1 token-7") != std::string::npos; }))
        << started();
    requests().openFile(home_ / "note.txt", {});
    ASSERT_TRUE(spinUntil([&] { return started().find("note.txt") != std::string::npos; })) << started();
    // Both requests are refused before anything is launched, so their log lines are checked at
    // once, without waiting.
    requests().openFile(home_ / "missing.txt", {});
    requests().openURL("not a url", {});
    EXPECT_TRUE(logged("no file to open at"));
    EXPECT_TRUE(logged("\"not a url\" is no URL"));
    // Refused requests are recorded too: two that opened something and two that did not make four.
    ASSERT_EQ(requests().requestsMade().size(), 4u);
    EXPECT_EQ(requests().requestsMade()[0], (WorkspaceRequest{"openURL", "kestrune-test://page/1", "token-7"}));
}

TEST_F(WorkspaceRequestsTest, SelectFileAsksTheFileManagerOrElseOpensTheFolder) {
    // Nobody owns the file manager's bus name yet, so the folder holding the file is opened with
    // its default application instead.
    requests().selectFile(home_ / "note.txt", {});
    ASSERT_TRUE(spinUntil([&] { return !started().empty(); })) << "no folder opened without a file manager";
    // Position 0 means that the recorded line begins with the folder's plain path, with no file:
    // scheme before it.
    EXPECT_EQ(started().find(home_.string()), 0u) << started();

    // From here on the name has an owner, so the same request must become a ShowItems call,
    // carrying the file's address and the token.
    RecordingPeer fileManager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                              kFileManagerIntrospection);
    requests().selectFile(home_ / "note.txt", {"tok"});
    ASSERT_TRUE(spinUntil([&] { return fileManager.calls.size() == 1; }));
    EXPECT_EQ(fileManager.calls[0].parameters, "(['file://" + (home_ / "note.txt").string() + "'], 'tok')");
}

TEST_F(WorkspaceRequestsTest, SearchesGoToKRunnerWhenItIsThere) {
    requests().showSearchResults("invoices", {});
    // The missing peer is learnt of over the bus, so this line may come later and is waited for.
    ASSERT_TRUE(spinUntil([&] { return logged("no desktop search is available for \"invoices\""); }));
    RecordingPeer krunner("org.kde.krunner", "/App", kKRunnerIntrospection);
    requests().showSearchResults("receipts", {});
    ASSERT_TRUE(spinUntil([&] { return krunner.calls.size() == 1; }));
    EXPECT_EQ(krunner.calls[0].parameters, "('receipts',)");
}

TEST_F(WorkspaceRequestsTest, LaunchAppStartsTheInstalledApplicationsDesktopEntry) {
    // The application is found by the Name of its desktop entry. No address is passed, so the
    // recorded line holds only the token.
    requests().launchApplication("Recorder", {"launch-token"});
    ASSERT_TRUE(spinUntil([&] { return started().find("launch-token") != std::string::npos; })) << started();
    requests().launchApplication("Not Installed", {});
    EXPECT_TRUE(logged("no installed application is named \"Not Installed\""));
}

// The window openbox has made active.
std::string activeWindowName() {
    // The root window names the active window by id, the last field of the output, and a second
    // xprop reads that window's title. With -r xargs runs nothing when there is no id. The result
    // is a whole property line, so callers search it for the title.
    FILE* pipe = popen("xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}' | xargs -r xprop WM_NAME -id 2>/dev/null",
                       "r");
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) pclose(pipe);
    return out;
}

// An xmessage window titled name. xmessage does not say its process (_NET_WM_PID): the X
// server's record of the client does.
pid_t startProgram(const std::string& name) {
    // The child becomes xmessage. If that fails it leaves through _exit, which skips the exit
    // handlers it shares with the test process.
    const pid_t pid = fork();
    if (pid == 0) execlp("xmessage", "xmessage", "-title", name.c_str(), name.c_str(), nullptr), _exit(127);
    // Waiting until the window is active fixes the order of the windows: the program started last
    // is the one in front.
    EXPECT_TRUE(spinUntil([&] { return activeWindowName().find(name) != std::string::npos; }));
    return pid;
}

TEST_F(WorkspaceRequestsTest, ActivateAppRaisesTheProgramsWindowEvenWhenMinimised) {
    const pid_t first = startProgram("first");
    const pid_t second = startProgram("second");
    // Both must be in the workspace's list before activation is asked for.
    ASSERT_TRUE(spinUntil([&] { return running(first) && running(second); }));

    RunningApplication application;
    application.localizedName = "first";
    application.processIdentifier = first;
    // The second program is in front now, so the first can become active only through this
    // request.
    requests().activateApplication(application, {});
    EXPECT_TRUE(spinUntil([] { return activeWindowName().find("first") != std::string::npos; })) << activeWindowName();

    // Minimised, the second comes back too.
    ASSERT_EQ(std::system("xdotool search --name '^second$' windowminimize"), 0);
    application.localizedName = "second";
    application.processIdentifier = second;
    requests().activateApplication(application, {});
    EXPECT_TRUE(spinUntil([] { return activeWindowName().find("second") != std::string::npos; })) << activeWindowName();

    // Process 1 has no window on this desktop, so the request can only be logged.
    application.processIdentifier = 1;
    requests().activateApplication(application, {});
    EXPECT_TRUE(logged("has no window to bring to the front"));
    kill(first, SIGTERM);
    kill(second, SIGTERM);
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop::testing
