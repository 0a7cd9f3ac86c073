// Folder watches on GIO file monitors (inotify on Linux): one directory monitor per folder of
// each tree, since inotify watches a folder and not what is below it.
#include "platform/api/FolderEvents.h"

#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_set>

#include "Library/Log.h"
#include "platform/api/Handle.h"
#include "platform/api/RunLoop.h"

namespace kestrune::platform {

namespace {

namespace fs = std::filesystem;

// Absolute, without a trailing "/" except for the root folder itself.
std::string normalizedFolder(const std::string& path) {
    // An empty path stays empty, which State takes as nothing to watch. "/tmp/x/../y/" becomes
    // "/tmp/y/" here and loses its last slash below.
    std::string absolute = path.empty() ? path : fs::absolute(fs::path(path)).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

// "/a/b" gives "/a", and "/a" gives "/". Climbing step by step therefore always ends at "/", which
// awaitCreation relies on to stop.
std::string parentPath(const std::string& folder) {
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return folder.substr(0, slash);
}

// Looks at the link itself, so a link to a folder gives false. A path that is gone or unreadable
// gives false too.
bool isFolderNotLink(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

// Follows links, unlike isFolderNotLink, so a watched root may itself be a link to a folder.
bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The character after the prefix decides: "/a/b/c" is inside "/a/b", but "/a/bc" is not. The root
// is a case of its own because its path already ends in the slash.
bool isInside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || path[folder.size()] == '/'));
}

// Falls back to 8192 when the file cannot be opened or does not start with a number.
std::size_t inotifyWatchLimit() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    std::size_t limit = 0;
    return in >> limit ? limit : 8192;
}

// Cancelling comes before the release so that the monitor stops even if something else still holds
// a reference to it.
struct MonitorRelease {
    void operator()(GFileMonitor* monitor) const {
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
};
using MonitorPtr = std::unique_ptr<GFileMonitor, MonitorRelease>;

}  // namespace

// Each root is either watched as a tree or, while missing, awaited through a folder above it.
// Monitor signals reach folderEvent, which adjusts the watches and notes the changed folder;
// noteChange collects folders until the latency timer fires, and deliverChanges hands them over in
// one call.
struct FolderEventStream::State {
    // The signal handler gets the address of this object as its data, so a Watch lives on the heap
    // and must not be copied or moved while connected.
    struct Watch {
        State* state;
        std::string folder;
        // Set on a watch of the nearest existing folder above a watched folder that is missing.
        std::optional<std::string> awaitedRoot;
        MonitorPtr monitor;
        gulong handler = 0;
        // The body runs before the members are destroyed, so the monitor still exists when its
        // handler is disconnected.
        ~Watch() {
            if (monitor && handler) g_signal_handler_disconnect(monitor.get(), handler);
        }
    };

    RunLoop& runLoop;
    std::vector<std::string> paths;
    std::vector<std::string> roots;
    double latency;
    Delivery deliver;
    std::map<std::string, std::unique_ptr<Watch>> watches;          // folder -> its monitor
    std::map<std::string, std::unique_ptr<Watch>> awaitingCreation;  // missing root -> watch above
    // Holds the folders in the order of their first change; changedSet has the same ones and
    // serves only to keep out repeats.
    std::vector<std::string> changedFolders;
    std::unordered_set<std::string> changedSet;
    Handle latencyTimer;
    std::size_t watchLimit = inotifyWatchLimit();
    std::size_t unwatchedFolders = 0;
    bool limitLogged = false;

    State(RunLoop& loop, std::vector<std::string> given, double seconds, Delivery delivery)
        : runLoop(loop), paths(std::move(given)), latency(seconds), deliver(std::move(delivery)) {
        // The paths stay as given for paths(), while roots holds the normalized form that events
        // are compared with.
        for (const std::string& path : paths) {
            const std::string root = normalizedFolder(path);
            if (root.empty()) continue;
            roots.push_back(root);
            watchRoot(root);
        }
        // Logged after the last root so that the count covers all of them.
        logUnwatchedFolders();
    }

    bool isRoot(const std::string& folder) const {
        for (const std::string& root : roots)
            if (root == folder) return true;
        return false;
    }

    void watchRoot(const std::string& root) {
        if (isFolder(root))
            watchTree(root);
        else
            awaitCreation(root);
    }

    // Gives null, after logging, when GIO refuses the folder; callers then go on without that
    // watch.
    std::unique_ptr<Watch> makeWatch(const std::string& folder) {
        GFile* file = g_file_new_for_path(folder.c_str());
        GError* error = nullptr;
        // With WATCH_MOVES GIO reports renames and moves as events of their own instead of as a
        // deletion and a creation.
        GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
        g_object_unref(file);
        if (!monitor) {
            log::write("Folder events: cannot watch " + folder + ": " + (error ? error->message : "unknown error"));
            g_clear_error(&error);
            return nullptr;
        }
        auto watch = std::make_unique<Watch>();
        watch->state = this;
        watch->folder = folder;
        watch->monitor.reset(monitor);
        watch->handler = g_signal_connect(monitor, "changed", G_CALLBACK(&State::monitorChanged), watch.get());
        return watch;
    }

    // Asking twice for a folder is harmless: with the roots "/a" and "/a/b", "/a/b" gets a single
    // monitor. Folders beyond the limit are only counted, for logUnwatchedFolders.
    void watchFolder(const std::string& folder) {
        if (watches.contains(folder)) return;
        if (watches.size() >= watchLimit) {
            ++unwatchedFolders;
            return;
        }
        if (auto watch = makeWatch(folder)) watches.emplace(folder, std::move(watch));
    }

    // The folder and every folder below it, links to folders not followed.
    void watchTree(const std::string& top) {
        // The iterator lists only what is below the top. Each folder gets its monitor before its
        // contents are listed, so one created during the walk still raises an event.
        watchFolder(top);
        std::error_code error;
        fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, error);
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            // Kept apart from the walk's own error, so that an entry whose type cannot be read is
            // passed over without ending the walk.
            std::error_code typeError;
            if (it->is_directory(typeError) && !it->is_symlink(typeError)) watchFolder(it->path().string());
        }
    }

    void unwatchTree(const std::string& top) {
        for (auto it = watches.lower_bound(top); it != watches.end() && isInside(it->first, top);)
            it = watches.erase(it);
    }

    // With "/a/b/c" missing and only "/a" present, this watches "/a". Once "/a/b" appears, the
    // next call moves the watch there, one step nearer.
    void awaitCreation(const std::string& root) {
        std::string existing = parentPath(root);
        while (existing != "/" && !isFolder(existing)) existing = parentPath(existing);
        auto& awaiting = awaitingCreation[root];
        // The event did not bring the root any nearer, so the present monitor is kept.
        if (awaiting && awaiting->folder == existing) return;
        awaiting = makeWatch(existing);
        if (awaiting) awaiting->awaitedRoot = root;
    }

    // Runs on any event in the folder above, whatever it was about, and so looks at the disk again
    // to see if the root exists now.
    void awaitedFolderChanged(const std::string& root) {
        if (!isFolder(root)) {
            awaitCreation(root);
            return;
        }
        // This destroys the Watch that holds awaitedRoot, so the parameter must not refer to that
        // string; folderEvent passes a copy.
        awaitingCreation.erase(root);
        watchTree(root);
        logUnwatchedFolders();
        // The appearance of the root counts as a change in it, since files may have come with it.
        noteChange(root);
    }

    // The first change starts the timer and later ones join it without restarting it. With a
    // latency of 0.5 seconds, changes at 0.0 and 0.3 are both delivered at about 0.5, so steady
    // activity cannot put the delivery off.
    void noteChange(const std::string& folder) {
        if (changedSet.insert(folder).second) changedFolders.push_back(folder);
        if (!latencyTimer) latencyTimer = runLoop.performAfterDelay(latency, [this] { deliverChanges(); });
    }

    void deliverChanges() {
        std::vector<std::string> folders;
        // Lists and timer are emptied before the callback runs, so a change noted during the
        // delivery begins a new batch.
        folders.swap(changedFolders);
        changedSet.clear();
        latencyTimer.reset();
        for (std::string& folder : folders)
            if (folder != "/") folder += '/';
        // The delivery may replace this stream; nothing of it is touched afterwards.
        Delivery deliverNow = deliver;
        deliverNow(folders);
    }

    // Logs once per stream, with the count reached by then; later folders are still counted but
    // not reported.
    void logUnwatchedFolders() {
        if (unwatchedFolders == 0 || limitLogged) return;
        limitLogged = true;
        log::write("Folder events: the system allows " + std::to_string(watchLimit) +
                   " watched folders (fs.inotify.max_user_watches); " + std::to_string(unwatchedFolders) +
                   " folders stay unwatched");
    }

    // The whole tree is walked, because a folder moved in, or filled right after its creation,
    // already has folders inside. Files and links need no watch of their own.
    void childAppeared(const std::string& path) {
        if (isFolderNotLink(path)) {
            watchTree(path);
            logUnwatchedFolders();
        }
    }

    void folderEvent(Watch& watch, GFile* file, GFile* other, GFileMonitorEvent event) {
        if (watch.awaitedRoot) {
            const std::string root = *watch.awaitedRoot;  // the watch may go on the way
            awaitedFolderChanged(root);
            return;
        }
        // GIO returns a new string, or null for a file without a local path; the empty path then
        // equals no watched folder.
        gchar* rawPath = g_file_get_path(file);
        const std::string path = rawPath ? rawPath : "";
        g_free(rawPath);
        // Copied because unwatchTree may destroy the watch, and the name is still needed for
        // awaitCreation and noteChange.
        const std::string folder = watch.folder;
        if (path == folder) {
            // The folder itself; its parent's monitor reports it, unless it is a watched root.
            if (!isRoot(folder)) return;
            // A root that went away is awaited again, so the stream picks it up when it returns.
            if (event == G_FILE_MONITOR_EVENT_DELETED || event == G_FILE_MONITOR_EVENT_MOVED_OUT) {
                unwatchTree(folder);
                awaitCreation(folder);
            }
            noteChange(folder);
            return;
        }
        switch (event) {
            case G_FILE_MONITOR_EVENT_CREATED:
            case G_FILE_MONITOR_EVENT_MOVED_IN: childAppeared(path); break;
            case G_FILE_MONITOR_EVENT_DELETED:
            case G_FILE_MONITOR_EVENT_MOVED_OUT: unwatchTree(path); break;
            // The file is the old name and other the new one. Watches carry the path they were
            // made with, so the new name has to be watched afresh.
            case G_FILE_MONITOR_EVENT_RENAMED: {
                unwatchTree(path);
                if (other) {
                    gchar* newPath = g_file_get_path(other);
                    if (newPath) childAppeared(newPath);
                    g_free(newPath);
                }
                break;
            }
            case G_FILE_MONITOR_EVENT_CHANGED:
            case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED: break;
            default: return;  // the end of a burst of writes, mounts
        }
        // The folder is reported, not the child: a write to "/a/b.txt" is delivered as "/a/".
        noteChange(folder);
    }

    static void monitorChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        watch->state->folderEvent(*watch, file, other, event);
    }
};

FolderEventStream::FolderEventStream(RunLoop& runLoop, std::vector<std::string> paths, double latencySeconds,
                                     Delivery deliver)
    : state_(std::make_unique<State>(runLoop, std::move(paths), latencySeconds, std::move(deliver))) {}

// Defaulted here, where State is complete, as the unique pointer needs the full type to delete it.
FolderEventStream::~FolderEventStream() = default;

// Returns the paths as the caller gave them, not normalized.
const std::vector<std::string>& FolderEventStream::paths() const { return state_->paths; }

// Leaves out the watches that wait for a missing root.
std::size_t FolderEventStream::watchedFolderCount() const { return state_->watches.size(); }

}  // namespace kestrune::platform
