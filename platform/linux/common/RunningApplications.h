#pragma once
// The running applications of the X11 desktop, kept up to date and observable: one entry per
// process with a window in the window manager's client list, per program owning a session-bus
// name that is an installed desktop-file id (windowless GApplication programs), and the host.
// Ordered by process start time. The desktop-file id stands in for the bundle identifier.
// Updated from PropertyNotify on the root window and the client windows (without a window
// manager: from top-level windows mapped and unmapped), and NameOwnerChanged;
// observers hear of each application that comes, goes, becomes active or inactive, or is hidden
// (all its windows minimised) or shown again. Main thread only.

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/api/DesktopChanges.h"
#include "platform/api/Handle.h"
#include "platform/api/Workspace.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/DesktopEntryMatching.h"

namespace kestrune::platform::linuxdesktop {

struct ApplicationChange {
    enum class Kind { launched, terminated, activated, deactivated, hidden, unhidden };
    Kind kind;
    RunningApplication application;
};

class RunningApplications {
public:
    // bus may be null: windowless programs are then not seen. changes advances whenever the
    // list, the active application or a listed property changes.
    RunningApplications(RunningApplication host, GDBusConnection* bus, DesktopChanges& changes);
    ~RunningApplications();
    RunningApplications(const RunningApplications&) = delete;
    RunningApplications& operator=(const RunningApplications&) = delete;

    const std::vector<RunningApplication>& applications() const { return applications_; }
    const RunningApplication& host() const { return host_; }
    Handle observe(std::function<void(const ApplicationChange&)> changed);

    // The application's windows in stacking order, bottom first.
    std::vector<Window> windowsOf(std::int32_t processIdentifier) const;
    // The bus name of a windowless program.
    std::optional<std::string> busNameOf(std::int32_t processIdentifier) const;

    // Reads the desktop again now, telling the observers what changed.
    void refresh();

private:
    struct Entry {
        RunningApplication application;
        std::vector<Window> windows;
        std::optional<std::string> busName;
        unsigned long long startTime = ~0ull;
        // Every window minimised (_NET_WM_STATE_HIDDEN); a windowless program never is.
        bool hidden = false;
    };
    struct Observers;

    static GdkFilterReturn windowFilter(GdkXEvent* xevent, GdkEvent*, gpointer self);
    // Whether the event may change what the model shows.
    bool tells(const XEvent& event) const;
    void watchRoot();
    Window runningWindowManager() const;
    // The window manager marks a window minimised on the window itself, not on the root.
    void watchClientWindows(const std::vector<Window>& windows);
    bool isHiddenWindow(Window window) const;
    void watchBus();
    void scheduleRefresh();
    std::vector<Window> clientWindows();
    std::map<std::int32_t, Entry> readEntries();
    void addWindowlessPrograms(std::map<std::int32_t, Entry>& entries);
    RunningApplication describe(std::int32_t pid, const ProgramIdentity& identity) const;
    void loadEntries();
    std::vector<ApplicationChange> changesFrom(const std::map<std::int32_t, Entry>& entries) const;
    void tell(const std::vector<ApplicationChange>& changes);

    RunningApplication host_;
    GDBusConnection* bus_;
    DesktopChanges& changes_;
    std::vector<RunningApplication> applications_;
    std::map<std::int32_t, Entry> entries_;
    // Well-known bus names -> their owner's unique name; a name is a program when an installed
    // entry has its id, which GIO may learn of only after the name came.
    std::map<std::string, std::string> busNames_;
    std::map<std::string, std::int32_t> ownerProcesses_;  // unique name -> pid, -1 when unknown
    std::int32_t ownerProcess(const std::string& owner);
    struct InstalledEntry {
        EntryFacts facts;
        GObjectRef<GDesktopAppInfo> info;
    };
    std::vector<InstalledEntry> installed_;
    std::vector<EntryFacts> installedFacts_;
    std::shared_ptr<Observers> observers_;
    GdkWindow* root_ = nullptr;
    Atom clientListAtom_ = None, stackingAtom_ = None, activeAtom_ = None, windowStateAtom_ = None,
         hiddenStateAtom_ = None, windowManagerCheckAtom_ = None;
    Window windowManagerCheck_ = None;  // None: no window manager keeps a client list
    std::set<Window> watchedWindows_;
    bool clientListMissingLogged_ = false;
    guint pendingRefresh_ = 0;
    SignalSubscription nameOwnerChanged_;
    GObjectRef<GAppInfoMonitor> appInfoMonitor_;
    SignalConnection appInfoChanged_;
};

}  // namespace kestrune::platform::linuxdesktop
