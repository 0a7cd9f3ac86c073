#include "platform/linux/common/RunningApplications.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "Library/Log.h"
#include "platform/api/Bundle.h"
#include "platform/linux/common/X11Properties.h"

namespace kestrune::platform::linuxdesktop {

struct RunningApplications::Observers {
    std::map<int, std::function<void(const ApplicationChange&)>> byId;
    int nextId = 0;
};

namespace {

std::optional<std::string> resolvedPath(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return canonical.string();
}

std::optional<std::string> executableOf(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    return resolvedPath("/proc/" + std::to_string(pid) + "/exe");
}

// Field 22 of /proc/PID/stat, counted after the command name, which may hold spaces.
unsigned long long startTimeOf(std::int32_t pid) {
    if (pid <= 0) return ~0ull;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return ~0ull;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field;) ++i;
    unsigned long long start = ~0ull;
    fields >> start;
    return start;
}

std::optional<std::string> entryString(GDesktopAppInfo* info, const char* key) {
    gchar* value = g_desktop_app_info_get_string(info, key);
    if (!value) return std::nullopt;
    std::string text(value);
    g_free(value);
    return text;
}

std::optional<std::string> ownerProcessOf(GDBusConnection* bus, const std::string& name, std::int32_t& pid) {
    GErrorHolder error;
    VariantRef reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                 g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                                 G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, error.out()));
    if (!reply) return std::optional<std::string>(error.message());
    guint32 value = 0;
    g_variant_get(reply.get(), "(u)", &value);
    pid = std::int32_t(value);
    return std::nullopt;
}

}  // namespace

RunningApplications::RunningApplications(RunningApplication host, GDBusConnection* bus, DesktopChanges& changes)
    : host_(std::move(host)), bus_(bus), changes_(changes), observers_(std::make_shared<Observers>()) {
    loadEntries();
    appInfoMonitor_ = GObjectRef<GAppInfoMonitor>::adopt(g_app_info_monitor_get());
    appInfoChanged_ = SignalConnection(
        appInfoMonitor_.get(),
        g_signal_connect(appInfoMonitor_.get(), "changed",
                         G_CALLBACK(+[](GAppInfoMonitor*, gpointer self) {
                             auto* model = static_cast<RunningApplications*>(self);
                             model->loadEntries();
                             model->scheduleRefresh();
                         }),
                         this));
    watchRoot();
    watchBus();
    refresh();
}

RunningApplications::~RunningApplications() {
    if (root_) gdk_window_remove_filter(nullptr, &windowFilter, this);
    if (pendingRefresh_) g_source_remove(pendingRefresh_);
}

Handle RunningApplications::observe(std::function<void(const ApplicationChange&)> changed) {
    const int id = observers_->nextId++;
    observers_->byId.emplace(id, std::move(changed));
    return Handle([observers = std::weak_ptr<Observers>(observers_), id] {
        if (auto live = observers.lock()) live->byId.erase(id);
    });
}

void RunningApplications::loadEntries() {
    installed_.clear();
    installedFacts_.clear();
    GList* all = g_app_info_get_all();
    for (GList* each = all; each; each = each->next) {
        auto info = GObjectRef<GAppInfo>::adopt(G_APP_INFO(each->data));
        if (!G_IS_DESKTOP_APP_INFO(info.get()) || !g_app_info_get_id(info.get())) continue;
        auto* desktop = G_DESKTOP_APP_INFO(info.get());
        EntryFacts facts{g_app_info_get_id(info.get()), {}, {}};
        if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(desktop)) facts.startupWMClass = wmClass;
        if (const char* program = g_app_info_get_executable(info.get()))
            if (gchar* found = g_find_program_in_path(program)) {
                facts.executable = resolvedPath(found);
                g_free(found);
            }
        installedFacts_.push_back(facts);
        installed_.push_back({std::move(facts), GObjectRef<GDesktopAppInfo>::retain(desktop)});
    }
    g_list_free(all);
}

GdkFilterReturn RunningApplications::windowFilter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* model = static_cast<RunningApplications*>(self);
    if (model->tells(*static_cast<const XEvent*>(static_cast<void*>(xevent)))) model->scheduleRefresh();
    return GDK_FILTER_CONTINUE;
}

bool RunningApplications::tells(const XEvent& event) const {
    switch (event.type) {
        case PropertyNotify: {
            const Atom atom = event.xproperty.atom;
            if (event.xproperty.window == rootWindow())
                return atom == clientListAtom_ || atom == stackingAtom_ || atom == activeAtom_ ||
                       atom == windowManagerCheckAtom_;
            return atom == windowStateAtom_ && watchedWindows_.contains(event.xproperty.window);
        }
        // Without a window manager, top-level windows coming and going are all there is to see;
        // the window manager's own check window going means it has quit.
        case MapNotify:
            return event.xmap.event == rootWindow() && windowManagerCheck_ == None;
        case UnmapNotify:
            return event.xunmap.event == rootWindow() && windowManagerCheck_ == None;
        case DestroyNotify:
            return event.xdestroywindow.event == rootWindow() &&
                   (windowManagerCheck_ == None || event.xdestroywindow.window == windowManagerCheck_);
        default:
            return false;
    }
}

void RunningApplications::watchRoot() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        log::write("Running applications: the display is not X11; only the host and bus programs are listed");
        return;
    }
    clientListAtom_ = atomNamed("_NET_CLIENT_LIST");
    stackingAtom_ = atomNamed("_NET_CLIENT_LIST_STACKING");
    activeAtom_ = atomNamed("_NET_ACTIVE_WINDOW");
    windowStateAtom_ = atomNamed("_NET_WM_STATE");
    hiddenStateAtom_ = atomNamed("_NET_WM_STATE_HIDDEN");
    windowManagerCheckAtom_ = atomNamed("_NET_SUPPORTING_WM_CHECK");
    root_ = gdk_get_default_root_window();
    gdk_window_set_events(root_, GdkEventMask(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK |
                                              GDK_SUBSTRUCTURE_MASK));
    // Client windows are foreign to GDK: only a filter on all windows sees their events.
    gdk_window_add_filter(nullptr, &windowFilter, this);
}

// The window manager names a child window of its own on the root window and on that window itself.
// One that has quit leaves the name, and its client lists, behind.
Window RunningApplications::runningWindowManager() const {
    const auto named = cardinalsProperty(rootWindow(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!named || named->empty()) return None;
    const auto itself = cardinalsProperty(Window(named->front()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return itself && !itself->empty() && itself->front() == named->front() ? Window(named->front()) : None;
}

void RunningApplications::watchClientWindows(const std::vector<Window>& windows) {
    std::set<Window> current(windows.begin(), windows.end());
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    for (Window window : current) {
        if (watchedWindows_.contains(window)) continue;
        // Our own windows keep the events GDK asked for.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(xDisplay(), window, &attributes))
            XSelectInput(xDisplay(), window, attributes.your_event_mask | PropertyChangeMask);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    watchedWindows_ = std::move(current);
}

bool RunningApplications::isHiddenWindow(Window window) const {
    const auto states = cardinalsProperty(window, "_NET_WM_STATE", XA_ATOM);
    return states && std::find(states->begin(), states->end(), hiddenStateAtom_) != states->end();
}

void RunningApplications::watchBus() {
    if (!bus_) return;
    GErrorHolder error;
    VariantRef names(g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                 G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out()));
    if (names) {
        GVariantIter* iter = nullptr;
        const gchar* name = nullptr;
        g_variant_get(names.get(), "(as)", &iter);
        // A well-known name stands for its owner in GetConnectionUnixProcessID.
        while (g_variant_iter_next(iter, "&s", &name))
            if (name[0] != ':') busNames_[name] = name;
        g_variant_iter_free(iter);
    } else {
        log::write(std::string("Running applications: cannot list the session bus names: ") + error.message());
    }
    nameOwnerChanged_ = SignalSubscription(
        bus_, g_dbus_connection_signal_subscribe(
                  bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                  [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                     gpointer self) {
                      auto* model = static_cast<RunningApplications*>(self);
                      const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
                      g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
                      if (name[0] == ':') {
                          if (!newOwner[0]) model->ownerProcesses_.erase(name);
                          return;
                      }
                      if (newOwner[0])
                          model->busNames_[name] = newOwner;
                      else
                          model->busNames_.erase(name);
                      model->scheduleRefresh();
                  },
                  this, nullptr));
}

void RunningApplications::scheduleRefresh() {
    if (pendingRefresh_) return;
    // One read for the burst of property changes a window's coming brings.
    pendingRefresh_ = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* model = static_cast<RunningApplications*>(self);
            model->pendingRefresh_ = 0;
            model->refresh();
            return G_SOURCE_REMOVE;
        },
        this);
}

std::vector<Window> RunningApplications::clientWindows() {
    if (!root_) return {};
    windowManagerCheck_ = runningWindowManager();
    if (windowManagerCheck_ != None) {
        if (auto stacking = cardinalsProperty(rootWindow(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW))
            return {stacking->begin(), stacking->end()};
        if (auto list = cardinalsProperty(rootWindow(), "_NET_CLIENT_LIST", XA_WINDOW))
            return {list->begin(), list->end()};
        windowManagerCheck_ = None;  // one that keeps no client list is none to us
    }
    if (!clientListMissingLogged_) {
        clientListMissingLogged_ = true;
        log::write("Running applications: no window manager publishes _NET_CLIENT_LIST; mapped top-level windows "
                   "with WM_CLASS stand in");
    }
    std::vector<Window> windows;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(xDisplay(), rootWindow(), &rootReturn, &parent, &children, &count)) return windows;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        const bool mapped = XGetWindowAttributes(xDisplay(), children[i], &attributes) &&
                            attributes.map_state == IsViewable && !attributes.override_redirect;
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        if (mapped && classHint(children[i])) windows.push_back(children[i]);
    }
    if (children) XFree(children);
    return windows;
}

RunningApplication RunningApplications::describe(std::int32_t pid, const ProgramIdentity& identity) const {
    RunningApplication application;
    application.processIdentifier = pid;
    if (const auto index = matchDesktopEntry(identity, installedFacts_)) {
        GDesktopAppInfo* info = installed_[*index].info.get();
        if (const auto bundleFolder = entryString(info, "X-Kestrune-Bundle")) {
            const Bundle bundle{std::filesystem::path(*bundleFolder)};
            application.bundleIdentifier = bundle.bundleIdentifier();
            application.localizedName = bundle.name();
            application.bundlePath = std::filesystem::path(*bundleFolder);
        } else {
            application.bundleIdentifier = idWithoutSuffix(installed_[*index].facts.id);
            application.localizedName = g_app_info_get_name(G_APP_INFO(info));
            if (const char* file = g_desktop_app_info_get_filename(info)) application.bundlePath = std::filesystem::path(file);
        }
        if (application.bundlePath) application.bundleURL = fileURLForPath(*application.bundlePath);
        return application;
    }
    if (identity.wmClass && !identity.wmClass->empty())
        application.localizedName = identity.wmClass;
    else if (identity.executable)
        application.localizedName = std::filesystem::path(*identity.executable).filename().string();
    return application;
}

std::map<std::int32_t, RunningApplications::Entry> RunningApplications::readEntries() {
    std::map<std::int32_t, Entry> entries;
    std::map<std::string, std::int32_t> remoteByClass;  // another machine's windows, one entry per class
    std::int32_t nextRemote = -1;
    const auto windows = clientWindows();
    watchClientWindows(windows);
    for (Window window : windows) {
        ProgramIdentity identity;
        const auto names = classHint(window);
        if (!names) continue;  // gone since the list was read
        identity.wmInstance = names->first;
        identity.wmClass = names->second;
        identity.gtkApplicationId = textProperty(window, "_GTK_APPLICATION_ID");
        std::int32_t pid = windowProcess(window);
        // Keyed apart from real processes, all reported with -1.
        if (pid <= 0) {
            auto [it, added] = remoteByClass.emplace(names->second, 0);
            if (added) it->second = --nextRemote;
            pid = it->second;
        }
        auto& entry = entries[pid];
        if (entry.windows.empty()) {
            if (pid > 0) identity.executable = executableOf(pid);
            entry.application = pid == host_.processIdentifier ? host_ : describe(pid > 0 ? pid : -1, identity);
            entry.startTime = startTimeOf(pid);
        }
        entry.windows.push_back(window);
    }
    for (auto& [pid, entry] : entries)
        entry.hidden = !entry.windows.empty() && std::all_of(entry.windows.begin(), entry.windows.end(),
                                   [this](Window window) { return isHiddenWindow(window); });
    addWindowlessPrograms(entries);
    if (!entries.contains(host_.processIdentifier))
        entries[host_.processIdentifier] = {host_, {}, {}, startTimeOf(host_.processIdentifier)};
    return entries;
}

void RunningApplications::addWindowlessPrograms(std::map<std::int32_t, Entry>& entries) {
    for (const auto& [name, owner] : busNames_) {
        GDesktopAppInfo* info = g_desktop_app_info_new((name + ".desktop").c_str());
        if (!info) continue;
        g_object_unref(info);
        const std::int32_t pid = ownerProcess(owner);
        if (pid <= 0 || entries.contains(pid)) {
            if (entries.contains(pid) && !entries[pid].busName) entries[pid].busName = name;
            continue;
        }
        ProgramIdentity identity;
        identity.gtkApplicationId = name;
        Entry entry{pid == host_.processIdentifier ? host_ : describe(pid, identity), {}, name, startTimeOf(pid)};
        entries.emplace(pid, std::move(entry));
    }
}

std::int32_t RunningApplications::ownerProcess(const std::string& owner) {
    const auto known = ownerProcesses_.find(owner);
    if (known != ownerProcesses_.end()) return known->second;
    std::int32_t pid = -1;
    if (const auto failure = ownerProcessOf(bus_, owner, pid))
        log::write("Running applications: no process for " + owner + " on the session bus: " + *failure);
    // Well-known names are asked each time: their owner may change.
    if (owner[0] == ':') ownerProcesses_[owner] = pid;
    return pid;
}

void RunningApplications::refresh() {
    auto entries = readEntries();
    std::int32_t activePid = 0;
    // What a window manager that has quit named active is no longer so.
    if (root_ && windowManagerCheck_ != None)
        if (auto active = cardinalsProperty(rootWindow(), "_NET_ACTIVE_WINDOW", XA_WINDOW); active && !active->empty())
            for (auto& [pid, entry] : entries)
                if (std::find(entry.windows.begin(), entry.windows.end(), active->front()) != entry.windows.end())
                    activePid = pid;
    if (activePid) entries[activePid].application.active = true;

    std::vector<const Entry*> ordered;
    for (const auto& [pid, entry] : entries) ordered.push_back(&entry);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Entry* a, const Entry* b) { return a->startTime < b->startTime; });
    std::vector<RunningApplication> list;
    for (const Entry* entry : ordered) list.push_back(entry->application);

    auto changes = changesFrom(entries);
    entries_ = std::move(entries);
    if (list != applications_) changes_.changed();
    applications_ = std::move(list);
    tell(changes);
}

std::vector<ApplicationChange> RunningApplications::changesFrom(const std::map<std::int32_t, Entry>& entries) const {
    using Kind = ApplicationChange::Kind;
    std::vector<ApplicationChange> changes;
    for (const auto& [pid, entry] : entries_)
        if (!entries.contains(pid)) changes.push_back({Kind::terminated, entry.application});
    for (const auto& [pid, entry] : entries) {
        const auto before = entries_.find(pid);
        if (before == entries_.end()) {
            changes.push_back({Kind::launched, entry.application});
            if (entry.application.active) changes.push_back({Kind::activated, entry.application});
            continue;
        }
        // Shown before it comes to the front; hidden after it has left it.
        const bool shown = before->second.hidden && !entry.hidden, hidden = !before->second.hidden && entry.hidden;
        if (shown) changes.push_back({Kind::unhidden, entry.application});
        if (before->second.application.active != entry.application.active)
            changes.push_back({entry.application.active ? Kind::activated : Kind::deactivated, entry.application});
        if (hidden) changes.push_back({Kind::hidden, entry.application});
    }
    return changes;
}

void RunningApplications::tell(const std::vector<ApplicationChange>& changes) {
    for (const auto& change : changes) {
        // An observer may unsubscribe itself or others while we tell.
        std::vector<int> ids;
        for (const auto& [id, fn] : observers_->byId) ids.push_back(id);
        for (int id : ids)
            if (const auto it = observers_->byId.find(id); it != observers_->byId.end()) {
                const auto fn = it->second;
                fn(change);
            }
    }
}

std::vector<Window> RunningApplications::windowsOf(std::int32_t processIdentifier) const {
    const auto found = entries_.find(processIdentifier);
    return found == entries_.end() ? std::vector<Window>{} : found->second.windows;
}

std::optional<std::string> RunningApplications::busNameOf(std::int32_t processIdentifier) const {
    const auto found = entries_.find(processIdentifier);
    return found == entries_.end() ? std::nullopt : found->second.busName;
}

}  // namespace kestrune::platform::linuxdesktop
