// The session every desktop test runs in must be its own: a test that reached the user's display
// or bus could change a real desktop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(SealedSession, DisplayAndBusArePrivateToTheTest) {
    const std::string services = environment("KESTRUNE_TEST_SERVICES");
    ASSERT_NE(services.find("/kestrune-desktop."), std::string::npos) << "not run inside desktop-session.sh";
    const std::string root = services.substr(0, services.rfind('/'));
    EXPECT_EQ(environment("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + root + "/bus");
    EXPECT_FALSE(environment("DISPLAY").empty());
    EXPECT_EQ(std::system("xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1"), 0) << "no window manager";
}

}  // namespace
