/*
 * Turns the requests a notification click makes into GIO launches, D-Bus calls and calls of the
 * handed-in application actions. Each request is recorded before its target is checked, so the
 * record also holds those that fail. URLs and files end in one asynchronous launch helper, while
 * showing a file and searching go through a shared bus helper. The asynchronous calls share one
 * cancellable, which the destructor cancels, and their callbacks work on heap data of their own
 * instead of the object, so they may still arrive after it is gone.
 */
#include "platform/linux/notify/DesktopWorkspaceRequests.h"

#include <functional>
#include <memory>
#include <utility>

#include "Library/Log.h"
#include "platform/linux/common/LaunchContexts.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// False for a null error too, so callers can pass what a finish call left without testing it
// first.
bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

void openURIWithDefaultApplication(const std::string& uri, const LaunchContext& context, GCancellable* cancellable) {
    // The launch outlives this function, so the text for the log goes on the heap. The callback
    // takes ownership of it at once and frees it on success, failure and cancellation alike.
    auto* what = new std::string(uri);
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), launchContextFor(context).get(), cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
            GErrorHolder error;
            if (!g_app_info_launch_default_for_uri_finish(result, error.out()) && !cancelled(error.get()))
                log::write("Notification click: cannot open " + *uri + ": " + error.message());
        },
        what);
}

std::optional<std::string> fileURI(const std::filesystem::path& path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (failed) return std::nullopt;
    GErrorHolder error;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, error.out());
    if (!uri) return std::nullopt;
    std::string result(uri);
    g_free(uri);
    return result;
}

// One reply-less call whose failure runs the fallback (or is logged).
struct BusCall {
    std::string what;
    std::function<void()> fallback;
};

void callOnBus(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, GCancellable* cancellable, BusCall call) {
    // The call takes over the floating parameters, so callers must not unref them. The null reply
    // type accepts any reply, and -1 means the default timeout.
    g_dbus_connection_call(
        bus, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<BusCall> call(static_cast<BusCall*>(data));
            GErrorHolder error;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
            if (reply) {
                g_variant_unref(reply);
                return;
            }
            // Must come before the fallback: after cancellation the presenter of the request may
            // be destroyed, and with it the cancellable that a fallback holds as a bare pointer.
            if (cancelled(error.get())) return;
            if (call->fallback)
                call->fallback();
            else
                log::write("Notification click: " + call->what + ": " + error.message());
        },
        new BusCall(std::move(call)));
}

}  // namespace

DesktopWorkspaceRequests::DesktopWorkspaceRequests(GDBusConnection* sessionBus, ApplicationActions actions)
    : bus_(GObjectRef<GDBusConnection>::retain(sessionBus)), actions_(std::move(actions)) {}

// Pending calls then finish as cancelled, which their callbacks pass over without a log line or a
// fallback.
DesktopWorkspaceRequests::~DesktopWorkspaceRequests() { g_cancellable_cancel(cancellable_.get()); }

void DesktopWorkspaceRequests::record(std::string request, std::string target, const LaunchContext& context) {
    made_.push_back({std::move(request), std::move(target), context.activationToken});
}

void DesktopWorkspaceRequests::openURL(const std::string& url, const LaunchContext& context) {
    record("openURL", url, context);
    // Only absolute URIs pass: "example.org/a" has no scheme and is logged instead of launched.
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        log::write("Notification click: \"" + url + "\" is no URL");
        return;
    }
    openURIWithDefaultApplication(url, context, cancellable_.get());
}

void DesktopWorkspaceRequests::openFile(const std::filesystem::path& path, const LaunchContext& context) {
    record("openFile", path.string(), context);
    std::error_code error;
    // The error_code overload doesn't throw; a path that can't be examined counts as missing.
    const auto uri = std::filesystem::exists(path, error) ? fileURI(path) : std::nullopt;
    if (!uri) {
        log::write("Notification click: no file to open at " + path.string());
        return;
    }
    openURIWithDefaultApplication(*uri, context, cancellable_.get());
}

void DesktopWorkspaceRequests::selectFile(const std::filesystem::path& path, const LaunchContext& context) {
    record("selectFile", path.string(), context);
    std::error_code error;
    const auto uri = std::filesystem::exists(path, error) ? fileURI(path) : std::nullopt;
    // The folder is derived before the bus call, so the fallback has it ready: "/home/a/b.txt"
    // gives "/home/a".
    const auto folderURI = uri ? fileURI(std::filesystem::absolute(path, error).parent_path()) : std::nullopt;
    if (!uri || !folderURI) {
        log::write("Notification click: no file to show at " + path.string());
        return;
    }
    // Copied out so that the lambda needs no access to this object.
    GCancellable* cancellable = cancellable_.get();
    // Without a file manager that selects, the folder opens with the user's file browser.
    auto openFolder = [folder = *folderURI, context, cancellable] {
        openURIWithDefaultApplication(folder, context, cancellable);
    };
    if (!bus_) return openFolder();
    const gchar* uris[] = {uri->c_str(), nullptr};
    callOnBus(bus_.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
              "org.freedesktop.FileManager1", "ShowItems",
              g_variant_new("(^ass)", uris, context.activationToken.value_or("").c_str()), cancellable,
              {"show " + path.string(), openFolder});
}

void DesktopWorkspaceRequests::activateApplication(const RunningApplication& application, const LaunchContext& context) {
    // The first name present wins; with neither, process 4211 is recorded and logged as "4211".
    const std::string name = application.localizedName.value_or(
        application.bundleIdentifier.value_or(std::to_string(application.processIdentifier)));
    record("activateApplication", name, context);
    if (!actions_.activate(application))
        log::write("Notification click: " + name + " has no window to bring to the front");
}

void DesktopWorkspaceRequests::launchApplication(const std::string& name, const LaunchContext& context) {
    record("launchApplication", name, context);
    const auto path = actions_.find(name);
    if (!path) {
        log::write("Notification click: no installed application is named \"" + name + "\"");
        return;
    }
    actions_.launch(*path, context);  // a failure is the workspace's to log
}

void DesktopWorkspaceRequests::showSearchResults(const std::string& query, const LaunchContext& context) {
    record("showSearchResults", query, context);
    // Linux has no system-wide search; KDE's KRunner is the nearest, where it runs.
    if (!bus_) {
        log::write("Notification click: no desktop search is available for \"" + query + "\"");
        return;
    }
    gchar* valid = g_utf8_make_valid(query.c_str(), -1);  // a D-Bus string must be UTF-8
    // Copies the string, so the buffer can be freed before the call is made.
    GVariant* parameters = g_variant_new("(s)", valid);
    g_free(valid);
    // No fallback is given, so a failed call, as when KRunner isn't available, ends in the log.
    callOnBus(bus_.get(), "org.kde.krunner", "/App", "org.kde.krunner.App", "query", parameters, cancellable_.get(),
              {"no desktop search is available for \"" + query + "\"", nullptr});
}

}  // namespace kestrune::platform::linuxdesktop
