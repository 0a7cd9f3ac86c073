#pragma once
// Which installed desktop entry a running program is: the desktop-file id stands in for the
// bundle identifier on Linux. Pure, so the rules can be checked on tables.

#include <optional>
#include <string>
#include <vector>

namespace kestrune::platform::linuxdesktop {

// What a program's windows and process tell about it.
struct ProgramIdentity {
    std::optional<std::string> gtkApplicationId;  // _GTK_APPLICATION_ID
    std::optional<std::string> wmClass;           // WM_CLASS class
    std::optional<std::string> wmInstance;        // WM_CLASS instance
    std::optional<std::string> executable;        // /proc/PID/exe, resolved
};

struct EntryFacts {
    std::string id;  // "org.gnome.Foo.desktop"
    std::optional<std::string> startupWMClass;
    std::optional<std::string> executable;  // Exec's program, resolved in PATH
};

// The index of the entry: by the GTK application id, else StartupWMClass equal to the class,
// else to the instance, else an entry id equal to either (ignoring case), else the only entry
// whose Exec is the program's executable.
std::optional<std::size_t> matchDesktopEntry(const ProgramIdentity& program, const std::vector<EntryFacts>& entries);

// "org.gnome.Foo" for "org.gnome.Foo.desktop".
std::string idWithoutSuffix(const std::string& desktopId);

}  // namespace kestrune::platform::linuxdesktop
