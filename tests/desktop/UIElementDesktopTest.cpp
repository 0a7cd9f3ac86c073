// UI element commands and accessibility notifications end to end: the program on the desktop
// backend drives the GTK 3 program of the tests over the session's accessibility bus, and its
// script hears of the program's launch and of its value changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/DesktopHost.h"
#include "support/Process.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

const char* const kScript = R"JS(
function doInit() {
    return {axNotificationList: [{appName: "fixture.ax", notificationList: [{name: "AXValueChanged", target: "*"}]}]};
}
function doRun() { console.log("ready"); }
function doAXValueChanged(app) {
    var value = Kestrune.send("AXEl", "GetV", ["AXRole", "AXValue"]);
    console.log("changed " + value[0] + " " + value[1] + " in " + app.localizedName);
}
)JS";

TEST(UIElementDesktop, AScriptDrivesAndWatchesAGtkProgram) {
    std::ofstream(fs::path(std::getenv("KESTRUNE_TEST_SERVICES")) / "org.a11y.Bus.service")
        << "[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n";
    const fs::path entries = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    fs::create_directories(entries);
    std::ofstream(entries / "fixture.ax.desktop") << "[Desktop Entry]\nType=Application\nName=AX Fixture\nExec="
                                                  << AX_FIXTURE_BINARY << "\nStartupWMClass=Ax_fixture_window\n";
    DesktopHost host(kScript);
    ASSERT_TRUE(host.start()) << host.process().output();
    // Launched after the host: set up once the registry and the workspace both know it, under the
    // name of its desktop entry.
    Process fixture({AX_FIXTURE_BINARY});
    ASSERT_TRUE(fixture.waitFor("ready"));
    Process& kestrune = host.process();

    const auto send = [&](const std::string& line, const std::string& reply) {
        const std::size_t before = kestrune.count(reply);
        kestrune.writeLine("send " + line);
        return kestrune.waitFor(reply, 10, before + 1);
    };
    // The number of elements SetE found, once its reply came.
    const auto setE = [&](const std::string& path) -> std::string {
        const std::size_t before = kestrune.lines().size();
        kestrune.writeLine(R"(send UIEl SetE ["AX Fixture", )" + path + "]");
        for (int turn = 0; turn < 100; ++turn) {
            const auto lines = kestrune.lines();
            for (std::size_t i = before; i < lines.size(); ++i)
                if (!lines[i].empty() && lines[i].find_first_not_of("0123456789") == std::string::npos) return lines[i];
            usleep(50000);
        }
        return "(no reply)";
    };
    // Until the workspace lists the program under its entry's name.
    const auto found = [&](const std::string& path) {
        for (int attempt = 0; attempt < 50; ++attempt)
            if (setE(path) == "1") return true;
        return false;
    };
    ASSERT_TRUE(found(R"(["AXWindows", "", "AXRole", "Group", "AXTitle", "^Press Me$"])")) << kestrune.output();
    EXPECT_TRUE(send(R"(UIEl GetV ["AXRole", "AXTitle", "AXHelp"])", R"(["AXButton","Press Me",null])")) << kestrune.output();
    EXPECT_TRUE(send(R"(UIEl PAct ["AXPress"])", "0"));
    EXPECT_TRUE(fixture.waitFor("clicked Press Me"));
    // A click at the element's centre, through the input of the desktop.
    EXPECT_TRUE(send(R"(UIEl PAct ["click", {"clickCount": 1}])", "0"));
    EXPECT_TRUE(fixture.waitFor("clicked Press Me", 10, 2)) << fixture.output();

    ASSERT_TRUE(found(R"(["AXWindows", "", "AXRole", "Group", "AXRole", "TextField"])"));
    kestrune.writeLine(R"(send UIEl SetV ["AXValue", "from the script"])");
    EXPECT_TRUE(fixture.waitFor("text from the script"));
    EXPECT_TRUE(kestrune.waitFor("changed AXTextField from the script in AX Fixture")) << kestrune.output();
    EXPECT_EQ(kestrune.count("changed AXTextField"), 1u) << "a replaced text is one change";

    const std::string state = host.state();
    EXPECT_NE(state.find(R"("performedActions":[{"processIdentifier":)" + std::to_string(fixture.pid()) + R"(,"action":"AXPress"}])"),
              std::string::npos)
        << state;
}

}  // namespace
}  // namespace kestrune::testing
