// The tray item on a real panel: xfce4-panel's systray (its own StatusNotifierWatcher and a
// libdbusmenu-gtk menu) under Xvfb and openbox, with the kestrune binary on the desktop
// backend. A screenshot shows the item, a click from xdotool reaches the script, and the panel
// draws the item's menu, follows its changes while open and sends the choice back.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "TrayFixture.h"

namespace kestrune::platform::linuxdesktop::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the whole chain from script to screen and back. The test writes the panel's settings and a
// bundle, starts the settings daemon and the panel as Peers, and starts Host once the watcher's
// name has an owner. From then on it compares two views of one item: screenshots, where inkInPanel
// and drawnMenu turn pixels into a Box to click on, and the JSON that Host::state reads. Steps
// wait for their effect before the next begins, since a click needs a position from a recent shot.
constexpr int panelHeight = 30;

// The item has no menu until the first click, whose handler returns one and starts a tick that
// arms itself again. Just the second label changes ("Count 0", "Count 1" and so on), so "Open"
// stays a steady target for the last click.
const char* const script = R"JS(
var ticks = 0;
function doInit() { return {menuBarItemTitle: "Tray Test"}; }
function doClickMenuBarItem() {
    return {menuBarItemTitle: "clicked", menuItemList: ["Open", "Count 0"], doAfterSec: {handler: "tick", sec: 0.5}};
}
function doAfterSecTick() {
    ticks += 1;
    return {menuItemList: ["Open", "Count " + ticks], doAfterSec: {handler: "tick", sec: 0.5}};
}
function doSelectMenuItem(title, tag) { return {menuBarItemTitle: "chose " + title}; }
)JS";

// The size of 30 has to equal panelHeight, which is where the pixel scans divide panel from menu.
// The systray is the sole plugin, so dark ink in the strip can be taken for the item.
const char* const panelConfiguration = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)XML";

std::optional<std::string> xfconfd() {
    // The daemon is started by full path, so the known install places are tried in turn and the
    // first that exists wins.
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd", "/usr/lib/xfce4/xfconf/xfconfd",
                             "/usr/libexec/xfce4/xfconf/xfconfd"})
        if (fs::exists(path)) return path;
    return std::nullopt;
}

// A process of the test's, stopped when the test ends.
class Peer {
public:
    Peer(std::initializer_list<const char*> argv, GSubprocessFlags flags = GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE)) {
        std::vector<const char*> args(argv);
        // g_subprocess_newv finds the end of the arguments by a null pointer, which the
        // initializer list lacks.
        args.push_back(nullptr);
        GErrorHolder error;
        process = GObjectRef<GSubprocess>::adopt(g_subprocess_newv(args.data(), flags, error.out()));
        EXPECT_TRUE(process) << error.message();
    }
    ~Peer() {
        if (!process) return;
        // Killed rather than asked to leave, then waited for, so the process is gone before the
        // next local of the test is destroyed.
        g_subprocess_force_exit(process.get());
        g_subprocess_wait(process.get(), nullptr, nullptr);
    }
    GObjectRef<GSubprocess> process;
};

// The host on the desktop backend, driven through --control.
class Host {
public:
    explicit Host(const fs::path& bundle) {
        auto launcher = GObjectRef<GSubprocessLauncher>::adopt(
            g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE)));
        g_subprocess_launcher_setenv(launcher.get(), "KESTRUNE_PLATFORM", "linux", TRUE);
        GErrorHolder error;
        process_ = GObjectRef<GSubprocess>::adopt(g_subprocess_launcher_spawn(launcher.get(), error.out(), KESTRUNE_BINARY, "--control",
                                                                              "--bundle", bundle.c_str(), nullptr));
        EXPECT_TRUE(process_) << error.message();
        // After a failed spawn there is no pipe to read, so output_ stays empty.
        if (process_)
            output_ = GObjectRef<GDataInputStream>::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    }
    ~Host() {
        if (!process_) return;
        // Unlike a Peer, the host is asked to leave over its control pipe. The wait has no time
        // limit, so it relies on the host obeying "quit".
        send("quit");
        g_subprocess_wait(process_.get(), nullptr, nullptr);
    }
    void send(const std::string& line) {
        const std::string text = line + "\n";
        g_output_stream_write_all(g_subprocess_get_stdin_pipe(process_.get()), text.data(), text.size(), nullptr, nullptr, nullptr);
    }
    json state() {
        send("state");
        // Blocks until the host has written a line, so one command must bring exactly one line or
        // later replies are matched to the wrong request. End of stream gives a null value, and
        // text that does not parse a discarded one instead of an exception.
        gchar* line = g_data_input_stream_read_line(output_.get(), nullptr, nullptr, nullptr);
        json parsed = line ? json::parse(line, nullptr, false) : json();
        g_free(line);
        return parsed;
    }
    bool stateUntil(const std::function<bool(const json&)>& condition, double seconds = 5) {
        json last;
        // The assignment inside the condition keeps the newest state, so a timeout can report what
        // was seen last.
        const bool held = turnLoopUntil([&] { return condition(last = state()); }, seconds);
        if (!held) ADD_FAILURE() << "last state: " << last.dump();
        return held;
    }

private:
    GObjectRef<GSubprocess> process_;
    GObjectRef<GDataInputStream> output_;
};

struct Screenshot {
    GObjectRef<GdkPixbuf> pixbuf;
    int width() const { return gdk_pixbuf_get_width(pixbuf.get()); }
    int height() const { return gdk_pixbuf_get_height(pixbuf.get()); }
    const guchar* pixel(int x, int y) const {
        // Rows may be padded, so the offset uses the row stride and not width times channels. With
        // 3 channels and a stride of 16, pixel (2, 1) starts at byte 16 + 6 = 22.
        return gdk_pixbuf_get_pixels(pixbuf.get()) + y * gdk_pixbuf_get_rowstride(pixbuf.get()) + x * gdk_pixbuf_get_n_channels(pixbuf.get());
    }
    int luminance(int x, int y) const {
        const guchar* p = pixel(x, y);
        // Weights of 3, 6 and 1 tenths keep the result within 0 to 255: white gives 255, pure red
        // 76 and pure green 153.
        return (p[0] * 3 + p[1] * 6 + p[2]) / 10;
    }
};

Screenshot screenshot() {
    // The process id keeps test processes running side by side from overwriting each other's shot.
    const fs::path file = fs::path(g_get_tmp_dir()) / ("kestrune-shot-" + std::to_string(getpid()) + ".png");
    const std::string command = "import -window root " + file.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    Screenshot shot{GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(file.c_str(), nullptr))};
    fs::remove(file);
    return shot;
}

struct Box {
    // The edges are inclusive and -1 stands for an empty box. A box from 10 to 20 has its centre
    // at 15 and is 11 pixels wide.
    int left = -1, top = -1, right = -1, bottom = -1;
    bool found() const { return left >= 0; }
    int centreX() const { return (left + right) / 2; }
    int centreY() const { return (top + bottom) / 2; }
};

// Where the panel shows dark ink (the item's title) in its strip.
Box inkInPanel(const Screenshot& shot) {
    Box box;
    for (int y = 0; y < panelHeight; ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.luminance(x, y) < 140) {
                // The first hit sets every edge; otherwise the minimum would stay at -1. Hits at
                // (12, 8) and then (9, 10) give left 9, top 8, right 12, bottom 10.
                if (!box.found()) box = {x, y, x, y};
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The menu the panel draws below itself: light pixels on the black root window.
Box drawnMenu(const Screenshot& shot) {
    Box box;
    // Starts below the panel's strip and stays in the upper left quarter of the screen, where a
    // menu of this panel's item is expected.
    for (int y = panelHeight + 1; y < shot.height() / 2; ++y)
        for (int x = 0; x < shot.width() / 2; ++x)
            if (shot.luminance(x, y) > 200) {
                if (!box.found()) box = {x, y, x, y};
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

bool sameRegion(const Screenshot& a, const Screenshot& b, const Box& box) {
    // Compares the box row by row, as the pixels outside it may differ. It needs shots of equal
    // size with three bytes per pixel: a box 11 pixels wide compares 33 bytes a row.
    for (int y = box.top; y <= box.bottom; ++y)
        if (std::memcmp(a.pixel(box.left, y), b.pixel(box.left, y), std::size_t(box.right - box.left + 1) * 3) != 0) return false;
    return true;
}

void click(int x, int y) {
    const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    // A failed assertion here leaves click alone; the calling test goes on and fails at its next
    // wait.
    ASSERT_EQ(std::system(command.c_str()), 0);
}

std::vector<std::string> menuTitles(const json& state) {
    std::vector<std::string> titles;
    // No open menu gives an empty list, so a caller can read two titles as the menu being open.
    if (state["openMenu"].is_object())
        for (const auto& item : state["openMenu"]["items"]) titles.push_back(item.value("title", ""));
    return titles;
}

TEST(TrayOnXfcePanel, ShowsTheItemClicksItAndDrawsAndUpdatesItsMenu) {
    const auto configurationDaemon = xfconfd();
    ASSERT_TRUE(configurationDaemon) << "xfconfd not found (xfce4-panel installs it)";
    const fs::path config = fs::path(g_getenv("XDG_CONFIG_HOME")) / "xfce4/xfconf/xfce-perchannel-xml";
    fs::create_directories(config);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // settings daemon starts.
    std::ofstream(config / "xfce4-panel.xml") << panelConfiguration;
    const fs::path bundle = fs::path(g_getenv("HOME")) / "Tray.app";
    // The copy throws if the bundle's files already exist, so HOME has to be fresh for a run. The
    // example's script is then replaced by the one above.
    fs::copy(fs::path(KESTRUNE_SOURCE_DIR) / "examples/Counter.app", bundle, fs::copy_options::recursive);
    std::ofstream(bundle / "Contents/Resources/Scripts/main.scpt", std::ios::trunc) << script;

    // Locals are destroyed in reverse, so the host quits first, then the panel is killed, and the
    // settings daemon goes last.
    Peer settings({configurationDaemon->c_str()});
    Peer panel({"xfce4-panel"});
    auto bus = newBusConnection();
    ASSERT_TRUE(turnLoopUntil([&] {
        const CallResult owner = callAndWait(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"));
        gboolean owned = FALSE;
        if (owner.reply) g_variant_get(owner.reply.get(), "(b)", &owned);
        return owned;
    }, 15)) << "the panel's systray took no watcher name";

    Host host(bundle);
    ASSERT_TRUE(host.stateUntil([](const json& s) { return s["statusItem"].is_object(); }));

    // The panel draws the item's title.
    Box item;
    // The box is assigned inside the condition, so the click below uses the very shot that ended
    // the wait.
    ASSERT_TRUE(turnLoopUntil([&] { return (item = inkInPanel(screenshot())).found(); }, 10)) << "no item on the panel";

    // A click reaches the script, which gives the item a menu.
    click(item.centreX(), item.centreY());
    ASSERT_TRUE(host.stateUntil([](const json& s) { return s["statusItem"]["title"] == "clicked"; }));

    // A click now opens the menu the panel draws, and state shows it open.
    turnLoopFor(0.5);
    // The title went from "Tray Test" to "clicked", so the old box no longer fits and the item is
    // located afresh.
    item = {};
    ASSERT_TRUE(turnLoopUntil([&] { return (item = inkInPanel(screenshot())).found(); }, 5));
    click(item.centreX(), item.centreY());
    ASSERT_TRUE(host.stateUntil([](const json& s) { return menuTitles(s).size() == 2; }));
    Box menu;
    ASSERT_TRUE(turnLoopUntil([&] { return (menu = drawnMenu(screenshot())).found(); }, 5)) << "the panel drew no menu";

    // The script relabels an item every half second; the open menu follows.
    const Screenshot before = screenshot();
    // Read after the shot, while the menu is open; at(1) throws if it has closed.
    const std::string labelBefore = menuTitles(host.state()).at(1);
    // The size is tested first because the menu may be gone, and indexing an empty list is
    // undefined.
    ASSERT_TRUE(host.stateUntil([&](const json& s) { return menuTitles(s).size() == 2 && menuTitles(s)[1] != labelBefore; }));
    // Comparing inside the menu's box keeps changes elsewhere on the screen from passing for a
    // redrawn label.
    EXPECT_TRUE(turnLoopUntil([&] { return !sameRegion(before, screenshot(), menu); }, 3)) << "the drawn menu did not change";

    // Choosing the first item as drawn reaches the script.
    click(menu.left + 30, menu.top + 12);
    // The title carries the chosen label, so this also proves that the click landed on the first
    // row and not on the counter.
    EXPECT_TRUE(host.stateUntil([](const json& s) { return s["statusItem"]["title"] == "chose Open"; }));
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop::testing
