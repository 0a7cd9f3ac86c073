// noticewell: lists every distributed notification (broadcast signal on the session bus) with
// the name, object and user info a Kestrune script's handler would receive.
#include <iostream>
#include <string_view>

#include "monitor/MonitorDefaults.h"
#include "monitor/NoticewellAppDelegate.h"
#include "monitor/PrintMonitor.h"

namespace {

// The defaults key and the plist's name are spelled out here as well as in MonitorDefaults, so a
// change to either has to be made in both places.
const char* kUsage =
    "Usage: noticewell [--print | --print-same | --help | --version]\n"
    "\n"
    "Lists every distributed notification, a signal broadcast on the D-Bus session bus, as a\n"
    "Kestrune script receives it: the name to put under \"nsdistributednotificationlist\"\n"
    "(INTERFACE.MEMBER; the handler is \"do\" + the name with every other character than a letter,\n"
    "digit or _ turned into _), the object (the object path) and the user info (sender, path,\n"
    "interface, member, arg0, arg1 ...).\n"
    "\n"
    "  (none)        a window titled Noticewell shows the entries, newest at the end\n"
    "  --print       the entries on standard output instead, no display needed\n"
    "  --print-same  as --print, and a notification seen before (same name and object) is\n"
    "                listed again\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "A notification seen before is listed once unless dontPrintSameNotification is false in\n"
    "$XDG_CONFIG_HOME/kestrune/org.kestrune.Noticewell.plist (a property list, as the host's\n"
    "defaults). Noticewell becomes a monitor of the session bus (org.freedesktop.DBus.Monitoring);\n"
    "without a session bus, or when the bus refuses or goes away, it says so and exits with 1.\n";

}  // namespace

// Arguments are taken left to right, and --help, --version or an unknown one returns on the spot:
// "--print --other" exits with 2 before the defaults are opened or the bus is reached. Otherwise
// the exit status is that of the chosen mode.
int main(int argc, char** argv) {
    bool print = false;
    bool printSame = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (argument == "--version") {
            std::cout << "noticewell " << KESTRUNE_VERSION << "\n";
            return 0;
        } else if (argument == "--print") {
            print = true;
        } else if (argument == "--print-same") {
            // Implies --print, so it works by itself. The flags are only ever switched on, so
            // "--print-same --print" still lists repeats.
            print = printSame = true;
        } else {
            std::cerr << "noticewell: unknown argument " << argument << " (try --help)\n";
            return 2;
        }
    }
    kestrune::platform::RunLoop runLoop;
    const kestrune::platform::UserDefaults defaults(
        kestrune::platform::UserDefaults::fileForBundleIdentifier(kestrune::monitor::kBundleIdentifier));
    // --print-same wins over the stored default: the && then skips the lookup, and with it the
    // warning about a value of the wrong kind. With --print alone and no stored key the result is
    // true.
    const bool dontPrintSame = !printSame && kestrune::monitor::dontPrintSameNotification(defaults);
    if (print) return kestrune::monitor::runPrintMonitor(runLoop, dontPrintSame);
    // The temporary delegate lives until run() has returned, which its callbacks need since they
    // capture this.
    return kestrune::monitor::NoticewellAppDelegate(runLoop, dontPrintSame).run();
}
