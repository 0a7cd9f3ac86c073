// Growl through growl-for-linux (gol), a real GNTP server: its database shows what the host
// registered and what it received.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Library/Log.h"
#include "NotificationPeers.h"
#include "platform/linux/notify/GntpGrowl.h"

namespace kestrune::platform::linuxdesktop::testing {
namespace {

namespace fs = std::filesystem;

bool portTaken(std::uint16_t port) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return taken;
}

std::string query(const std::string& sql) {
    const std::string command =
        "sqlite3 '" + (fs::path(std::getenv("XDG_CONFIG_HOME")) / "gol" / "config.db").string() + "' \"" + sql + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) pclose(pipe);
    return out;
}

TEST(GrowlForLinux, RegistersTheHostsNamesAndReceivesItsNotifications) {
    // gol listens on the fixed GNTP port of the machine, not of the sealed session, so a test
    // running beside this one may post to it too: only this test's application and title count.
    if (portTaken(23053)) GTEST_SKIP() << "a GNTP server already listens on port 23053";
    const fs::path pidFile = fs::path(std::getenv("HOME")) / "gol.pid";
    ASSERT_EQ(std::system(("gol >/dev/null 2>&1 & echo $! > '" + pidFile.string() + "'").c_str()), 0);
    ASSERT_TRUE(spinUntil([] { return portTaken(23053); }, 10));
    unsetenv("KESTRUNE_GNTP_PORT");
    {
        GntpGrowl growl;
        Handle delegate = growl.setDelegate(
            {[] { return GrowlRegistration{"Fixture Tray", {"Mail", "Chat"}, {"Mail", "Chat"}}; }, nullptr});
        GrowlNotification notification;
        notification.title = "Build done";
        notification.description = "12 passed\nnone failed";
        notification.notificationName = "Mail";
        growl.notify(notification);
        EXPECT_TRUE(spinUntil([] { return query("select count(*) from notification where title = 'Build done'").starts_with("1"); }, 10));
        EXPECT_TRUE(spinUntil([&] { return growl.notifications().empty(); }));
    }
    EXPECT_EQ(query("select app_name, name, enable from application where app_name = 'Fixture Tray' order by name"),
              "Fixture Tray|Chat|1\nFixture Tray|Mail|1\n");
    EXPECT_EQ(query("select title, text from notification where title = 'Build done'"), "Build done|12 passed\nnone failed\n");
    std::ifstream pid(pidFile);
    pid_t gol = 0;
    pid >> gol;
    kill(gol, SIGTERM);
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop::testing
