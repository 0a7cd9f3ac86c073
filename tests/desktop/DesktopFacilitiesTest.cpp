// The desktop's screens, pointer, modifiers, buttons and clipboard as the host reads them, moved
// and pressed for real with xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/LinuxPlatform.h"
#include "support/ScopedEnvironment.h"
// Last: Xlib's macros clash with names in the headers above.
#include "XWindows.h"
#include <X11/Xatom.h>

namespace kestrune::platform::linuxdesktop {
namespace {

// A panel as a dock shows itself to the window manager: a strut along the top of the display,
// on one desktop only.
class Dock {
public:
    Dock(int height, long desktop) {
        Display* display = server_.get();
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, height, 0, 0, 0);
        const Atom dockType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dockType), 1);
        // left, right, top, bottom, then the start and end of each along its edge
        const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, 1279, 0, 0};
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
        XMapWindow(display, window_);
        XFlush(display);
    }

private:
    testing::XServer server_;
    Window window_;
};

class DesktopFacilitiesTest : public ::testing::Test {
protected:
    void SetUp() override { platform_ = createLinuxPlatform(std::filesystem::path(std::getenv("HOME")) / "Facts.app"); }
    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
    // Runs the loop until the screens observers have heard more than `seen` changes.
    bool awaitChange(const int& changes, int seen) {
        const Handle tick = platform_->runLoop().scheduleRepeating(0.02, [] {});
        return platform_->runLoop().runUntil([&] { return changes > seen; }, 5);
    }
    Rect visibleFrame() { return platform_->screens().screens().front().visibleFrame; }
    std::unique_ptr<Platform> platform_;
};

TEST_F(DesktopFacilitiesTest, TheScreenIsTheDisplayAndThePointerIsReadInFrameworkCoordinates) {
    // Openbox reserves nothing, so the work area is the whole display.
    EXPECT_EQ(platform_->screens().screens(), (std::vector<Screen>{{{0, 0, 1280, 800}, {0, 0, 1280, 800}}}));
    run("xdotool mousemove 100 150");
    EXPECT_EQ(platform_->inputState().pointerLocation(), (Point{100, 650}));
}

TEST_F(DesktopFacilitiesTest, AChangedWorkAreaIsToldToTheObserversAndShowsInTheVisibleFrame) {
    int changes = 0;
    const Handle observer = platform_->screens().observeScreenParameters([&] { ++changes; });
    // What a window manager writes when a 30-point panel appears at the top.
    run("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 30, 1280, 770'");
    const Handle tick = platform_->runLoop().scheduleRepeating(0.02, [] {});
    ASSERT_TRUE(platform_->runLoop().runUntil([&] { return changes > 0; }, 5));
    EXPECT_EQ(platform_->screens().screens().front().visibleFrame, (Rect{0, 0, 1280, 770}));
}

TEST_F(DesktopFacilitiesTest, EachDesktopShowsItsOwnWorkAreaWhenItBecomesCurrent) {
    int changes = 0;
    const Handle observer = platform_->screens().observeScreenParameters([&] { ++changes; });
    const Dock dock(40, 1);
    ASSERT_TRUE(awaitChange(changes, 0)) << "no work area change for the dock";
    EXPECT_EQ(visibleFrame(), (Rect{0, 0, 1280, 800})) << "the dock is on another desktop";

    // Only the current desktop changes: the work areas stay as they were.
    int seen = changes;
    run("xdotool set_desktop 1");
    ASSERT_TRUE(awaitChange(changes, seen));
    EXPECT_EQ(visibleFrame(), (Rect{0, 0, 1280, 760}));
    seen = changes;
    run("xdotool set_desktop 0");
    ASSERT_TRUE(awaitChange(changes, seen));
    EXPECT_EQ(visibleFrame(), (Rect{0, 0, 1280, 800}));
}

TEST_F(DesktopFacilitiesTest, AModeChangeResizesTheScreen) {
    int changes = 0;
    const Handle observer = platform_->screens().observeScreenParameters([&] { ++changes; });
    run("xrandr --newmode 1024x768_test 63.5 1024 1072 1176 1328 768 771 775 798 -hsync +vsync");
    run("xrandr --addmode screen 1024x768_test && xrandr --output screen --mode 1024x768_test");
    const std::vector<Screen> resized{{{0, 0, 1024, 768}, {0, 0, 1024, 768}}};
    // The window manager follows with the work area, told apart.
    const Handle tick = platform_->runLoop().scheduleRepeating(0.02, [] {});
    EXPECT_TRUE(platform_->runLoop().runUntil([&] { return changes > 0 && platform_->screens().screens() == resized; }, 5))
        << changes << " changes";
}

TEST(DesktopFacilitiesAtScaleTwo, ScreensAndThePointerAreInPointsOfTwoPixels) {
    const auto platform = [] {
        // Read once, as GTK starts.
        const kestrune::testing::ScopedEnvironment scale("GDK_SCALE", "2");
        return createLinuxPlatform(std::filesystem::path(std::getenv("HOME")) / "Facts.app");
    }();
    EXPECT_EQ(platform->screens().screens(), (std::vector<Screen>{{{0, 0, 640, 400}, {0, 0, 640, 400}}}));
    ASSERT_EQ(std::system("xdotool mousemove 200 300"), 0);
    EXPECT_EQ(platform->inputState().pointerLocation(), (Point{100, 250}));
}

TEST_F(DesktopFacilitiesTest, HeldModifiersAndButtonsAreSeen) {
    InputState& input = platform_->inputState();
    EXPECT_EQ(input.modifierFlags(), 0u);
    EXPECT_EQ(input.pressedMouseButtons(), 0u);
    run("xdotool keydown shift keydown ctrl mousedown 1 mousedown 3");
    platform_->runLoop().runFor(0.1);
    EXPECT_EQ(input.modifierFlags(), modifier::shift | modifier::control);
    EXPECT_EQ(input.pressedMouseButtons(), 0b11u);  // left and right
    run("xdotool keyup shift keyup ctrl mouseup 1 mouseup 3");
    platform_->runLoop().runFor(0.1);
    EXPECT_EQ(input.modifierFlags(), 0u);
    EXPECT_EQ(input.pressedMouseButtons(), 0u);
    EXPECT_FALSE(input.isKeyDown(keycode::jisEisu));
}

TEST_F(DesktopFacilitiesTest, TheClipboardHoldsWhatTheHostDeclaredUntilAnotherOwnerTakesIt) {
    Pasteboard& pasteboard = platform_->pasteboard();
    pasteboard.declareTypes({PasteboardType::PlainText});
    EXPECT_FALSE(pasteboard.setString("file.txt", PasteboardType::FileNames));  // not declared
    ASSERT_TRUE(pasteboard.setString("from the host", PasteboardType::PlainText));
    EXPECT_EQ(pasteboard.types(), (std::vector<PasteboardType>{PasteboardType::PlainText}));
    // Read as a GTK program asks for it.
    gchar* offered = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_TRUE(offered);
    EXPECT_STREQ(offered, "from the host");
    g_free(offered);

    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "someone else's", -1);
    EXPECT_EQ(pasteboard.string(), "someone else's");
    EXPECT_EQ(pasteboard.types(), (std::vector<PasteboardType>{PasteboardType::PlainText}));
    EXPECT_FALSE(pasteboard.setString("late", PasteboardType::PlainText));  // no longer ours
    EXPECT_EQ(pasteboard.fileNames(), std::nullopt);
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
