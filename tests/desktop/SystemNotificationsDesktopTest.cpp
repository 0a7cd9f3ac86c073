// System notifications on the desktop backend against real peers: signals on the private session
// bus, logind and NetworkManager stand-ins on a private system bus, dconf, and a loop mount.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/DesktopHost.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

int run(const std::string& command) { return std::system(command.c_str()); }

// A stand-in service on the system bus, ready once it owns its name.
std::unique_ptr<Process> startPeer(const PrivateBus& bus, const std::string& service) {
    auto peer = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/python3", (peersFolder() / "system_services.py").string(), service},
        std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    // EXPECT is needed because gtest's ASSERT macros return without a value and so cannot be used
    // in a function that returns one.
    EXPECT_TRUE(peer->waitFor("ready")) << peer->output();
    return peer;
}

TEST(SystemNotificationsDesktop, SessionBusSignalsCallTheHandlerOncePerRegistration) {
    // The handler name is "do" plus the signal name with its dots turned into underscores. The
    // same name is listed twice to get two registrations.
    DesktopHost host(R"JS(
function doInit() { return {nsDistributedNotificationList: ["com.example.Sync.Done", "com.example.Sync.Done", "Sync.Done"]}; }
function doRun() { console.log("ready"); }
function docom_example_Sync_Done(name, object, info) { console.log("sync " + JSON.stringify([name, object, info.arg0, JSON.parse(info.arg1), String(info.arg2.value)])); }
)JS");
    ASSERT_TRUE(host.start()) << host.process().output();
    // Split at its last dot, this name leaves "Sync" as the interface, and a D-Bus interface name
    // needs at least two parts.
    EXPECT_TRUE(host.process().waitFor("'Sync.Done' is no INTERFACE.MEMBER signal name"));
    // The three arguments arrive as arg0 to arg2. The dictionary comes as JSON text, which the
    // script parses, and the int64 does not fit in 32 bits, so it is compared as a string.
    ASSERT_EQ(run("gdbus emit --session --object-path /com/example/Sync --signal com.example.Sync.Done "
                  "\"'done'\" \"{'files': <[1, 2]>}\" \"int64 5000000000\" >/dev/null"),
              0);
    // The final 2 asks for two matching lines, one for each registration of the one signal.
    EXPECT_TRUE(host.process().waitFor(
        "sync [\"com.example.Sync.Done\",\"/com/example/Sync\",\"done\",{\"files\":[1,2]},\"5000000000\"]", 10, 2))
        << host.process().output();
    const auto state = nlohmann::json::parse(host.state());
    // Both copies of the valid name are kept in the state, and the rejected "Sync.Done" is not.
    EXPECT_EQ(state["observers"]["distributed"], nlohmann::json({"com.example.Sync.Done", "com.example.Sync.Done"}));
    // A signal of another name reaches nobody.
    run("gdbus emit --session --object-path / --signal com.example.Sync.Other >/dev/null");
    EXPECT_EQ(host.process().count("sync "), 2u);
}

// Shared by the tests with and without logind. The "handler: " prefix separates the script's lines
// from the host's own messages. The launch notification is registered without a handler function.
const char* const kLogindScript = R"JS(
function doInit() {
    return {nsWorkspaceNotificationList: ["NSWorkspaceWillSleepNotification", "NSWorkspaceDidWakeNotification",
        "NSWorkspaceWillPowerOffNotification", "NSWorkspaceSessionDidResignActiveNotification",
        "KestruneScreenDidLockNotification", "KestruneScreenDidUnlockNotification",
        "NSWorkspaceDidLaunchApplicationNotification"]};
}
function doRun() { console.log("ready"); }
function doNSWorkspaceWillSleepNotification(name, object, info) { console.log("handler: will sleep " + JSON.stringify([object, info])); }
function doNSWorkspaceDidWakeNotification() { console.log("handler: did wake"); }
function doNSWorkspaceWillPowerOffNotification() { console.log("handler: will power off"); }
function doNSWorkspaceSessionDidResignActiveNotification() { console.log("handler: resigned"); }
function doKestruneScreenDidLockNotification() { console.log("handler: locked"); }
function doKestruneScreenDidUnlockNotification() { console.log("handler: unlocked"); }
)JS";

TEST(SystemNotificationsDesktop, LogindSleepWakeSessionAndLockFromItsOwnerOnly) {
    PrivateBus system("system");
    auto logind = startPeer(system, "logind");
    DesktopHost host(kLogindScript, {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}});
    ASSERT_TRUE(host.start()) << host.process().output();
    // The sleep delay is taken while a sleep handler is registered.
    ASSERT_TRUE(logind->waitFor("inhibit :")) << logind->output();
    std::string hostName;
    for (const std::string& line : logind->lines())
        if (line.rfind("inhibit ", 0) == 0) hostName = line.substr(8, line.find(' ', 8) - 8);
    EXPECT_TRUE(logind->waitFor("inhibit " + hostName + " sleep delay"));

    // Anyone can emit logind's signals, to everyone or to the host alone: neither counts.
    run("gdbus emit --system --object-path /org/freedesktop/login1 --signal "
        "org.freedesktop.login1.Manager.PrepareForShutdown true >/dev/null 2>&1");
    // The bus delivers a signal with a destination straight to that connection, without needing a
    // match rule, so this one arrives whatever the host subscribed to.
    run("gdbus emit --system --dest " + hostName +
        " --object-path /org/freedesktop/login1 --signal org.freedesktop.login1.Manager.PrepareForSleep true "
        ">/dev/null 2>&1");
    // This form of the lock signal is a property change on the session object, sent here by a
    // connection that does not own logind's name.
    run("gdbus emit --system --dest " + hostName +
        " --object-path /org/freedesktop/login1/session/_31 --signal org.freedesktop.DBus.Properties.PropertiesChanged "
        "org.freedesktop.login1.Session \"{'LockedHint': <true>}\" \"@as []\" >/dev/null 2>&1");
    ::usleep(300000);

    logind->writeLine("sleep true");
    EXPECT_TRUE(host.process().waitFor("handler: will sleep [null,{}]")) << host.process().output();
    // logind holds back the sleep for as long as the delay is held, so it may be released only
    // after the handler has finished.
    EXPECT_TRUE(logind->waitFor("released")) << "the delay goes once the handler has run";
    logind->writeLine("sleep false");
    EXPECT_TRUE(host.process().waitFor("handler: did wake"));
    // The first match is the delay taken at the start, so only a second one proves that it was
    // renewed.
    EXPECT_TRUE(logind->waitFor("inhibit " + hostName, 10, 2)) << "taken again on wake";
    logind->writeLine("locked true");
    EXPECT_TRUE(host.process().waitFor("handler: locked"));
    logind->writeLine("locked false");
    EXPECT_TRUE(host.process().waitFor("handler: unlocked"));
    logind->writeLine("active false");
    EXPECT_TRUE(host.process().waitFor("handler: resigned"));
    logind->writeLine("shutdown true");
    EXPECT_TRUE(host.process().waitFor("handler: will power off"));
    // Each handler has run once for its genuine signal by now, so a second line could only come
    // from the emitted ones.
    EXPECT_EQ(host.process().count("handler: will power off"), 1u) << "the spoofed shutdown counted";
    EXPECT_EQ(host.process().count("handler: will sleep"), 1u) << "the spoofed sleep counted";
    EXPECT_EQ(host.process().count("handler: locked"), 1u) << "the spoofed lock counted";

    // logind restarting: the host follows its next owner.
    logind.reset();
    // The old process is ended first, so that the name is free for its successor.
    logind = startPeer(system, "logind");
    // This is a new process with an empty log, so one match already shows that the host took the
    // delay from the new owner.
    EXPECT_TRUE(logind->waitFor("inhibit :"));
    logind->writeLine("sleep true");
    // The host's log still holds the line from before the restart, hence the second match.
    EXPECT_TRUE(host.process().waitFor("handler: will sleep", 10, 2)) << host.process().output();
}

TEST(SystemNotificationsDesktop, WithoutLogindTheNamesStaySilentAndSayItOnce) {
    PrivateBus system("system");
    // The bus runs but nobody owns logind's name on it.
    DesktopHost host(kLogindScript, {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}});
    ASSERT_TRUE(host.start()) << host.process().output();
    EXPECT_TRUE(host.process().waitFor("logind (org.freedesktop.login1) is not on the system bus"));
    // Several of the registered names depend on logind, yet the missing service is reported a
    // single time.
    EXPECT_EQ(host.process().count("is not on the system bus"), 1u);
}

TEST(SystemNotificationsDesktop, ApplicationsThatComeAndGoAreLaunchAndTerminateNotifications) {
    DesktopHost host(R"JS(
function doInit() {
    return {nsWorkspaceNotificationList: ["NSWorkspaceDidLaunchApplicationNotification",
                                          "NSWorkspaceDidTerminateApplicationNotification"]};
}
function doRun() { console.log("ready"); }
function doNSWorkspaceDidLaunchApplicationNotification(name, object, info) {
    console.log("launched " + info.localizedName + " " + info.processIdentifier);
}
function doNSWorkspaceDidTerminateApplicationNotification(name, object, info) {
    console.log("terminated " + info.processIdentifier);
}
)JS");
    ASSERT_TRUE(host.start()) << host.process().output();
    int pid = 0;
    {
        // The program lives only within this block. Leaving it destroys the Process, which is what
        // causes the terminate notification awaited below.
        Process eyes({"xeyes"});
        ASSERT_TRUE(host.process().waitFor("launched ", 10)) << host.process().output();
        // The pid is the last word of the line: "launched xeyes 4242" gives 4242. Searching for
        // the last space also works for a name that contains spaces.
        for (const std::string& line : host.process().lines())
            if (const auto at = line.find("launched "); at != std::string::npos)
                pid = std::atoi(line.substr(line.rfind(' ') + 1).c_str());
        // atoi gives 0 for text that is no number, so this also catches a line without a usable
        // pid.
        EXPECT_GT(pid, 0) << host.process().output();
    }
    EXPECT_TRUE(host.process().waitFor("terminated " + std::to_string(pid), 10)) << host.process().output();
}

// Every character of a key that cannot stand in a function name becomes an underscore, so ":/" in
// "State:/Network" turns into two. With runSCNotificationHandler set, the handlers are also called
// at the start with the current values.
const char* const kNetworkScript = R"JS(
function doInit() {
    return {scNotificationList: ["State:/Network/Global/IPv4", "State:/Network/Global/DNS",
                                 "State:/Network/Interface/eth0/Link", "State:/Network/Interface/eth9/IPv4"],
            runSCNotificationHandler: 1};
}
function doRun() { console.log("ready"); }
function doState__Network_Global_IPv4(v) { console.log("ipv4 " + JSON.stringify(v)); }
function doState__Network_Global_DNS(v) { console.log("dns " + JSON.stringify(v)); }
function doState__Network_Interface_eth0_Link(v) { console.log("link " + JSON.stringify(v)); }
function doState__Network_Interface_eth9_IPv4(v) { console.log("eth9 " + JSON.stringify(v)); }
)JS";

TEST(SystemNotificationsDesktop, NetworkKeysFollowNetworkManagerAndItsLeaving) {
    PrivateBus system("system");
    auto networkManager = startPeer(system, "networkmanager");
    DesktopHost host(kNetworkScript, {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}});
    ASSERT_TRUE(host.start()) << host.process().output();
    Process& log = host.process();
    // These first lines come without any change at the peer: they are the initial calls with the
    // values it held when the host started.
    EXPECT_TRUE(log.waitFor("ipv4 {\"PrimaryInterface\":\"eth0\",\"PrimaryService\":\"5fe2a3c1-uuid\","
                            "\"Router\":\"10.0.0.1\",\"Addresses\":[\"10.0.0.5\"]}"))
        << log.output();
    EXPECT_TRUE(log.waitFor("dns {\"ServerAddresses\":[\"10.0.0.53\"],\"SearchDomains\":[\"example.org\"]}"));
    EXPECT_TRUE(log.waitFor("link {\"Active\":1}"));
    EXPECT_TRUE(log.waitFor("eth9 null"));

    // Only the IPv4 value contains the gateway, so only its handler may run again.
    networkManager->writeLine("gateway 10.0.0.254");
    EXPECT_TRUE(log.waitFor("\"Router\":\"10.0.0.254\"")) << log.output();
    EXPECT_EQ(log.count("link "), 1u) << "an unchanged key is not called";
    networkManager->writeLine("device-state 30");
    EXPECT_TRUE(log.waitFor("link {\"Active\":0}"));
    // Makes the peer send the gateway with the wrong type. The value is then built without it,
    // rather than dropped as a whole.
    networkManager->writeLine("gateway-type-wrong");
    EXPECT_TRUE(log.waitFor("Gateway is of type u, not s; taken as absent")) << log.output();
    // In the earlier lines Router stood between PrimaryService and Addresses, so this text cannot
    // match one of them.
    EXPECT_TRUE(log.waitFor("ipv4 {\"PrimaryInterface\":\"eth0\",\"PrimaryService\":\"5fe2a3c1-uuid\",\"Addresses\""));
    // Without a primary connection the whole value is gone, not just its fields.
    networkManager->writeLine("primary none");
    EXPECT_TRUE(log.waitFor("ipv4 null"));

    // Leaving the bus takes the values; the next owner brings them back.
    networkManager.reset();
    // A peer that leaves the bus turns its keys to null, so no stale values stay behind.
    EXPECT_TRUE(log.waitFor("link null")) << log.output();
    EXPECT_TRUE(log.waitFor("dns null"));
    networkManager = startPeer(system, "networkmanager");
    // The first match dates from the start of the test; the second one comes from the new owner.
    EXPECT_TRUE(log.waitFor("link {\"Active\":1}", 10, 2)) << log.output();
    EXPECT_TRUE(log.waitFor("\"Router\":\"10.0.0.1\"", 10, 2));
}

TEST(SystemNotificationsDesktop, ANetworkManagerSlowToAnswerGivesMissingValueAfterASecondThenTheValues) {
    PrivateBus system("system");
    auto networkManager = startPeer(system, "networkmanager");
    networkManager->writeLine("stall 4");
    // The stall must be acknowledged before the host starts, or the host's first queries might
    // still be answered at once.
    ASSERT_TRUE(networkManager->waitFor("ok"));
    DesktopHost host(kNetworkScript, {{"DBUS_SYSTEM_BUS_ADDRESS", system.address()}});
    ASSERT_TRUE(host.start()) << host.process().output();
    Process& log = host.process();
    EXPECT_TRUE(log.waitFor("NetworkManager did not answer within a second")) << log.output();
    // The start does not wait for the full stall: after a second the handlers are called with null
    // for the values still missing.
    EXPECT_TRUE(log.waitFor("ipv4 null"));
    EXPECT_TRUE(log.waitFor("link null"));
    // Four keys share this source, so the message would appear up to four times if each key waited
    // by itself.
    EXPECT_EQ(log.count("did not answer"), 1u) << "one wait for the source, not one per key";
    // Its answer, when it comes, is news to the script.
    EXPECT_TRUE(log.waitFor("link {\"Active\":1}", 15)) << log.output();
    EXPECT_TRUE(log.waitFor("\"Router\":\"10.0.0.1\""));
}

TEST(SystemNotificationsDesktop, GSettingsKeysThroughDconf) {
    // Lets the private session bus start dconf on demand, since the bus looks for its services in
    // this folder.
    fs::copy_file("/usr/share/dbus-1/services/ca.desrt.dconf.service",
                  fs::path(std::getenv("KESTRUNE_TEST_SERVICES")) / "ca.desrt.dconf.service",
                  fs::copy_options::overwrite_existing);
    // dconf-service, started by the bus, must keep its database where this test's programs read.
    std::string environment;
    // Builds the inside of a GVariant dictionary, such as 'HOME': '/a', 'XDG_CONFIG_HOME': '/b',
    // with a comma before each entry but the first. All three variables must be set.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        environment += std::string(environment.empty() ? "" : ", ") + "'" + name + "': '" + std::getenv(name) + "'";
    // A service started by the bus gets the bus's environment, not the caller's. The update must
    // come before anything uses dconf, because a service that is already running keeps its old
    // environment.
    ASSERT_EQ(run("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
                  "org.freedesktop.DBus.UpdateActivationEnvironment \"{" + environment + "}\" >/dev/null"),
              0);
    // Two of the six keys can be read and have handlers. The other four each fail in their own
    // way: a missing key, a missing schema, a schema without a fixed path and an unknown prefix.
    DesktopHost host(R"JS(
function doInit() {
    return {scNotificationList: ["GSettings:/org.gnome.desktop.interface/color-scheme",
                                 "GSettings:/org.gnome.desktop.interface/gtk-theme-nonsense",
                                 "GSettings:/org.example.NoSuchSchema/key",
                                 "GSettings:/org.gnome.desktop.app-folders.folder/name",
                                 "GSettings:/org.gnome.desktop.input-sources/sources",
                                 "Unknown:/key"],
            runSCNotificationHandler: 1};
}
function doRun() { console.log("ready"); }
function doGSettings__org_gnome_desktop_interface_color_scheme(v) { console.log("scheme " + JSON.stringify(v)); }
function doGSettings__org_gnome_desktop_input_sources_sources(v) { console.log("sources " + JSON.stringify(v)); }
)JS");
    ASSERT_TRUE(host.start()) << host.process().output();
    Process& log = host.process();
    // The unusable keys beside it do not keep the valid ones from delivering their initial values.
    EXPECT_TRUE(log.waitFor("scheme \"default\"")) << log.output();
    EXPECT_TRUE(log.waitFor("sources []"));
    EXPECT_TRUE(log.waitFor("org.gnome.desktop.interface has no key gtk-theme-nonsense"));
    EXPECT_TRUE(log.waitFor("no schema org.example.NoSuchSchema is installed"));
    // A relocatable schema has no path of its own, so the schema and key name alone do not say
    // where the value is stored.
    EXPECT_TRUE(log.waitFor("org.gnome.desktop.app-folders.folder is relocatable"));
    EXPECT_TRUE(log.waitFor("Unknown:/key is of no known form"));

    // The change is made by a separate program, so it can reach the host only through dconf.
    ASSERT_EQ(run("gsettings set org.gnome.desktop.interface color-scheme prefer-dark"), 0);
    EXPECT_TRUE(log.waitFor("scheme \"prefer-dark\"")) << log.output();
    ASSERT_EQ(run("gsettings set org.gnome.desktop.input-sources sources \"[('xkb', 'us'), ('xkb', 'de')]\""), 0);
    // An array of tuples arrives as nested JSON arrays: ('xkb', 'us') becomes ["xkb","us"].
    EXPECT_TRUE(log.waitFor("sources [[\"xkb\",\"us\"],[\"xkb\",\"de\"]]")) << log.output();
    // Counted after two later changes, so it also shows that a change does not report the unusable
    // key again.
    EXPECT_EQ(log.count("has no key gtk-theme-nonsense"), 1u) << "logged once";
}

TEST(SystemNotificationsDesktop, FolderWatchesAndTheStateOnTheDesktop) {
    const fs::path folder = fs::path(std::getenv("HOME")) / "Watched";
    // The inner folder is created before the host starts, so that the write below is the change
    // awaited.
    fs::create_directories(folder / "inner");
    DesktopHost host("function doInit() { return {fsEventFolderList: [\"" + folder.string() + "\"]}; }\n"
                     "function doRun() { console.log(\"ready\"); }\n"
                     "function doFSEvent(folders) { console.log(\"fsevent \" + JSON.stringify(folders)); }\n");
    ASSERT_TRUE(host.start()) << host.process().output();
    std::ofstream(folder / "inner" / "file") << "x";
    // The handler is given the folder in which the change happened, with a slash at its end, and
    // not the file. Only the outer folder was registered, so the watch covers its subfolders.
    EXPECT_TRUE(host.process().waitFor("fsevent [\"" + (folder / "inner").string() + "/\"]")) << host.process().output();
    const auto state = nlohmann::json::parse(host.state());
    // The state lists the folder as the script named it, not the subfolder that changed.
    EXPECT_EQ(state["watchedFolders"], nlohmann::json({folder.string()}));
    EXPECT_EQ(state["storeKeys"], nullptr);
    // The desktop posts its own notifications.
    host.process().writeLine("store-set State:/Network/Global/IPv4 null");
    // The injection command is answered with a message on this backend, and no notification is
    // made from it.
    EXPECT_TRUE(host.process().waitFor("store-set: only the headless desktop takes injected notifications"));
}

TEST(SystemNotificationsDesktop, ALoopMountInTheHomeFolderIsMountedAndUnmounted) {
    // Checked before any file is created, since attaching an image to a loop device needs root.
    if (geteuid() != 0 || !fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "needs root and loop devices to mount an image";
    const fs::path home = std::getenv("HOME");
    const fs::path image = home / "volume.img";
    const fs::path mountPoint = home / "Volume";
    fs::create_directories(mountPoint);
    // truncate makes a sparse file of 2 MB, and -F makes mkfs accept a regular file instead of a
    // block device.
    ASSERT_EQ(run("truncate -s 2M " + image.string() + " && mkfs.ext2 -q -F -L KestruneVol " + image.string()), 0);
    DesktopHost host(R"JS(
function doInit() { return {nsWorkspaceNotificationList: ["NSWorkspaceDidMountNotification", "NSWorkspaceDidUnmountNotification"]}; }
function doRun() { console.log("ready"); }
function doNSWorkspaceDidMountNotification(n, o, info) { console.log("mounted " + JSON.stringify(info)); }
function doNSWorkspaceDidUnmountNotification(n, o, info) { console.log("unmounted " + JSON.stringify(info)); }
)JS");
    // The host has to be running before the mount, as it reports changes and not the volumes
    // already there.
    ASSERT_TRUE(host.start()) << host.process().output();
    // Even root may be denied mounting, for example in a container, so a failure here skips the
    // test.
    if (run("mount -o loop " + image.string() + " " + mountPoint.string() + " 2>/dev/null") != 0)
        GTEST_SKIP() << "mounting is not allowed here";
    // NSDevicePath holds the mount point, not the loop device. The text stops before the volume's
    // name, so its value is left open.
    const std::string expected = "{\"NSDevicePath\":\"" + mountPoint.string() + "\",\"NSWorkspaceVolumeLocalizedNameKey\":";
    EXPECT_TRUE(host.process().waitFor("mounted " + expected)) << host.process().output();
    // Comes only after the mount was reported, so that the two changes cannot merge into none.
    run("umount " + mountPoint.string());
    EXPECT_TRUE(host.process().waitFor("unmounted " + expected)) << host.process().output();
}

}  // namespace
}  // namespace kestrune::testing
