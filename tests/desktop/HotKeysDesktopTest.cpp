// Hot keys and synthesized input on a real X server: combinations pressed with xdotool, lock
// keys, openbox holding one, layout switches with setxkbmap, and keys, clicks and pointer moves
// seen by a window of the test as any program would see them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Library/input/KeyCodes.h"
#include "platform/linux/LinuxPlatform.h"
#include "support/Program.h"
#include "XWindows.h"  // last: Xlib's macros clash with names in the headers above
#include <X11/Xatom.h>

namespace kestrune::platform::linuxdesktop {
namespace {

namespace mask = keys::mask;
using testing::XServer;

// A top-level window of the test that records the key and button events it receives.
class RecorderWindow {
public:
    explicit RecorderWindow(XServer& x, long processIdentifier) : display_(x.get()) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, 0);
        XSelectInput(display_, window_,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        const Atom pid = XInternAtom(display_, "_NET_WM_PID", False);
        XChangeProperty(display_, window_, pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&processIdentifier), 1);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~RecorderWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }

    // Gives it the input focus once the window manager has mapped it.
    bool focus() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display_, window_, &attributes);
            if (attributes.map_state == IsViewable) {
                XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
                XSync(display_, False);
                Window focused;
                int revert;
                XGetInputFocus(display_, &focused, &revert);
                if (focused == window_) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The key and button events that arrived within the time.
    std::vector<XEvent> events(double seconds = 0.3) {
        std::vector<XEvent> received;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            XSync(display_, False);
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type >= KeyPress && event.type <= ButtonRelease) received.push_back(event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return received;
    }

    std::pair<int, int> rootOrigin() {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y};
    }

    unsigned keycodeOf(const char* keysymName) {
        return XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    }

private:
    Display* display_;
    Window window_;
};

class HotKeysDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { platform_ = createLinuxPlatform(std::filesystem::path(std::getenv("HOME")) / "Keys.app"); }
    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
    Input& input() { return platform_->input(); }
    RunLoop& runLoop() { return platform_->runLoop(); }
    bool runUntil(const std::function<bool()>& predicate) {
        const Handle tick = runLoop().scheduleRepeating(0.02, [] {});
        return runLoop().runUntil(predicate, 5);
    }
    bool logged(const std::string& fragment) {
        for (const std::string& line : platform_->systemLog().lines())
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }
    std::optional<Handle> registerCounting(const std::string& name, HotKeyCombination combination, int& count) {
        return input().registerHotKey(name, combination, [&count] { ++count; });
    }

    std::unique_ptr<Platform> platform_;
};

constexpr std::uint16_t kD = 2;

TEST_F(HotKeysDesktopTest, AHotKeyFiresOncePerPressWhateverTheLockKeys) {
    int presses = 0;
    auto hotKey = registerCounting("dee", {kD, mask::control | mask::shift}, presses);
    ASSERT_TRUE(hotKey);
    EXPECT_EQ(input().hotKeys().size(), 1u);
    struct Step {
        const char* name;
        const char* toggle;
    };
    const Step steps[] = {{"no locks", nullptr}, {"NumLock on", "Num_Lock"}, {"and CapsLock on", "Caps_Lock"},
                          {"NumLock off", "Num_Lock"}};
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.toggle) run(std::string("xdotool key ") + step.toggle);
        run("xdotool key ctrl+shift+d");
        ++expected;
        EXPECT_TRUE(runUntil([&] { return presses == expected; }));
    }
    run("xdotool key ctrl+d shift+d d");
    // Held: the server repeats the key, which is no new press.
    run("xdotool keydown ctrl+shift+d sleep 0.8 keyup ctrl+shift+d");
    runLoop().runFor(0.3);
    EXPECT_EQ(presses, expected + 1);
}

TEST_F(HotKeysDesktopTest, ACombinationHeldElsewhereIsRefusedAndLoggedWithItsName) {
    int presses = 0;
    // Openbox binds Super+d (show the desktop) by default.
    EXPECT_FALSE(registerCounting("desk", {kD, mask::command}, presses));
    EXPECT_TRUE(logged("hot keys: 'desk' (command+D): taken by another program"));
    auto first = registerCounting("first", {kD, mask::option}, presses);
    ASSERT_TRUE(first);
    EXPECT_FALSE(registerCounting("second", {kD, mask::option}, presses));
    EXPECT_TRUE(logged("hot keys: 'second' (option+D): already registered as 'first'"));
    EXPECT_FALSE(registerCounting("fn", {63, mask::option}, presses));
    EXPECT_TRUE(logged("hot keys: 'fn' (option+key code 63): no such key on this keyboard"));
    ASSERT_EQ(input().hotKeys().size(), 1u);
    EXPECT_EQ(input().hotKeys()[0].name, "first");
}

TEST_F(HotKeysDesktopTest, ALayoutSwitchChangesWhatNamesMeanAndHotKeysKeepTheirPositions) {
    EXPECT_EQ(input().keyCodeForName("z"), 6);
    EXPECT_EQ(input().keyCodeForName("1"), 18);
    int presses = 0;
    auto undo = registerCounting("undo", {6, mask::control}, presses);
    ASSERT_TRUE(undo);
    run("setxkbmap de");
    ASSERT_TRUE(runUntil([&] { return input().keyCodeForName("z") == 16; }));
    EXPECT_EQ(input().keyCodeForName("y"), 6);
    // y is where z was: the hot key stays at its position.
    run("xdotool key ctrl+y");
    EXPECT_TRUE(runUntil([&] { return presses == 1; }));
    auto registeredOnDe = registerCounting("on de", {input().keyCodeForName("z"), mask::control}, presses);
    ASSERT_TRUE(registeredOnDe);
    run("xdotool key ctrl+z");
    EXPECT_TRUE(runUntil([&] { return presses == 2; }));
}

TEST_F(HotKeysDesktopTest, ARemovedHotKeysKeysReachTheFocusedWindowAgain) {
    XServer x;
    RecorderWindow recorder(x, getpid());
    ASSERT_TRUE(recorder.focus());
    int presses = 0;
    auto hotKey = registerCounting("dee", {kD, mask::control | mask::shift}, presses);
    ASSERT_TRUE(hotKey);
    const unsigned d = recorder.keycodeOf("d");
    const auto dPresses = [&](const std::vector<XEvent>& events) {
        int count = 0;
        for (const XEvent& event : events)
            if (event.type == KeyPress && event.xkey.keycode == d) ++count;
        return count;
    };
    run("xdotool key ctrl+shift+d");
    EXPECT_TRUE(runUntil([&] { return presses == 1; }));
    EXPECT_EQ(dPresses(recorder.events()), 0) << "the grab takes the combination";
    hotKey.reset();
    run("xdotool key ctrl+shift+d");
    EXPECT_EQ(dPresses(recorder.events()), 1);
    runLoop().runFor(0.1);
    EXPECT_EQ(presses, 1);
}

TEST_F(HotKeysDesktopTest, PostedKeysClicksAndMovesReachTheFocusedWindowAndThePointer) {
    XServer x;
    RecorderWindow recorder(x, getpid());
    ASSERT_TRUE(recorder.focus());
    input().postKeys({{keys::modifierkey::shift, true}, {0, true}, {0, false}, {keys::modifierkey::shift, false}},
                     std::nullopt);
    const auto keys = recorder.events();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[1].type, KeyPress);
    EXPECT_EQ(keys[1].xkey.keycode, recorder.keycodeOf("a"));
    EXPECT_TRUE(keys[1].xkey.state & ShiftMask);

    input().moveMouse({321, 123});
    Window root, child;
    int rootX = 0, rootY = 0, windowX, windowY;
    unsigned buttons;
    XQueryPointer(x.get(), DefaultRootWindow(x.get()), &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons);
    EXPECT_EQ(rootX, 321);
    EXPECT_EQ(rootY, 123);

    // One screen at the origin: global points are root pixels.
    const auto [left, top] = recorder.rootOrigin();
    const Point inside{double(left + 50), double(top + 40)};
    input().mouseDown(MouseButton::right, inside, 2, modifier::shift);
    input().mouseUp(MouseButton::right, inside);
    const auto clicks = recorder.events();
    std::vector<XEvent> buttonEvents;
    for (const XEvent& event : clicks)
        if (event.type == ButtonPress || event.type == ButtonRelease) buttonEvents.push_back(event);
    ASSERT_EQ(buttonEvents.size(), 2u) << "one press and release whatever the click count";
    EXPECT_EQ(buttonEvents[0].type, ButtonPress);
    EXPECT_EQ(buttonEvents[0].xbutton.button, 3u);
    EXPECT_EQ(buttonEvents[0].xbutton.x, 50);
    EXPECT_EQ(buttonEvents[0].xbutton.y, 40);
    EXPECT_TRUE(buttonEvents[0].xbutton.state & ShiftMask) << "the press carries the held modifiers";
    EXPECT_EQ(buttonEvents[1].type, ButtonRelease);
    EXPECT_FALSE(buttonEvents[1].xbutton.state & ShiftMask) << "the release does not";
    EXPECT_EQ(input().postedInput().size(), 4u + 1 + 2);
}

TEST_F(HotKeysDesktopTest, KeysForAnApplicationArePostedOnlyWhileOneOfItsWindowsHasTheFocus) {
    XServer x;
    RecorderWindow ours(x, getpid());
    RecorderWindow another(x, 1);
    RunningApplication self;
    self.localizedName = "Keys";
    self.processIdentifier = getpid();
    ASSERT_TRUE(ours.focus());
    input().postKeys({{40, true}, {40, false}}, self);
    EXPECT_EQ(ours.events().size(), 2u);
    ASSERT_EQ(input().postedInput().size(), 2u);
    EXPECT_EQ(input().postedInput()[0].target, getpid());

    ASSERT_TRUE(another.focus());
    input().postKeys({{40, true}, {40, false}}, self);
    EXPECT_TRUE(another.events().empty()) << "keys for one program never reach another";
    EXPECT_EQ(input().postedInput().size(), 2u);
    EXPECT_TRUE(logged("synthesized input: keys for 'Keys' not posted"));
}

TEST(HotKeyDesktopProgram, AScriptsHotKeyRunsOnTheDesktopAndStateShowsIt) {
    namespace fs = std::filesystem;
    const fs::path bundle = kestrune::testing::exampleBundleWithScript(R"JS(
function doInit() { return {hotKeyList: [{name: "go", keychar: "g", modifierKeyList: ["control", "option"]}]}; }
function doHotKeygo() { Kestrune.send("Debu", "gLog", "go ran"); }
)JS");
    setenv("KESTRUNE_PLATFORM", "linux", 1);
    // The key comes while the host waits on its control channel. A start slowed by a loaded
    // machine or the sanitizers may grab it late, so the user presses it a few times.
    std::thread user([] {
        for (int press = 0; press < 5; ++press) {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            std::system("xdotool key ctrl+alt+g");
        }
    });
    const auto run = kestrune::testing::runKestrune({"--control", "--bundle", bundle.string()},
                                                    {"wait 5", "press-key g control", "state", "quit"}, 60);
    user.join();
    unsetenv("KESTRUNE_PLATFORM");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.errorOutput.find("go ran"), std::string::npos) << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("press-key: the linux desktop takes real keys only"), std::string::npos);
    ASSERT_EQ(run.outputLines.size(), 1u);
    const auto state = nlohmann::json::parse(run.outputLines[0]);
    EXPECT_EQ(state["hotKeys"], nlohmann::json::parse(R"([{"name": "go", "keyCode": 5, "modifiers": ["option", "control"]}])"));
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
