/*
 * Acts on other applications by two routes. The shared model tells which windows and bus name
 * belong to a process id; a program with windows is reached through the window manager, a
 * windowless one through org.freedesktop.Application on the session bus. Launching goes through
 * GIO for desktop entries and through a second process of this program for bundle folders.
 * Requests to activate, hide or quit are sent without waiting, so true means asked, not done.
 */
#include "platform/linux/desktop/DesktopWorkspace.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <signal.h>

#include <cstring>

#include "Library/Log.h"
#include "platform/common/ApplicationLookup.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/LaunchContexts.h"
#include "platform/linux/common/X11Properties.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Sources 2: a pager or task bar acting for the user, which window managers obey without the
// focus-stealing checks they give applications.
constexpr long kSourcePager = 2;

// The message goes to the root window, where the window manager listens with these masks, while
// the window field names the window it is about. The meaning of a0 and a1 depends on the message.
void sendToRoot(Window window, const char* message, long a0, long a1) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atomNamed(message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = a0;
    event.xclient.data.l[1] = a1;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XSendEvent(xDisplay(), rootWindow(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Sends the request now instead of leaving it in Xlib's buffer until something else flushes
    // it.
    XFlush(xDisplay());
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

// org.example.App is served at /org/example/App.
std::string objectPathOf(const std::string& busName) {
    // D-Bus object paths allow no hyphens, so org.example.my-app gives /org/example/my_app.
    std::string path = "/" + busName;
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

// Either mark is enough. The error_code overloads make a missing or unreadable path count as no
// bundle instead of throwing.
bool isBundleFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path / "Contents" / "Info.plist", error) ||
           std::filesystem::is_directory(path / "Contents" / "Resources" / "Scripts", error);
}

bool runBundle(const std::filesystem::path& bundle, GAppLaunchContext* context) {
    std::error_code error;
    // The link names the executable now running, so the bundle starts with the same program as the
    // host.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return false;
    const std::string program = self.string(), folder = bundle.string();
    // The array points into program and folder, which must live until the spawn below.
    const gchar* argv[] = {program.c_str(), "--bundle", folder.c_str(), nullptr};
    // The context's variables (an activation token) over our own.
    gchar** environment = g_get_environ();
    gchar** added = g_app_launch_context_get_environment(context);
    for (gchar** each = added; each && *each; ++each)
        if (gchar* equals = std::strchr(*each, '=')) {
            // Splits at the first equals sign: A=b=c sets A to b=c.
            const std::string name(*each, equals);
            // The call takes over the array and may return another one, so the result must replace
            // the old pointer.
            environment = g_environ_setenv(environment, name.c_str(), equals + 1, TRUE);
        }
    g_strfreev(added);
    GErrorHolder spawnError;
    // No working directory is given, so the child inherits ours. Success means the program was
    // started, not that it could run the bundle.
    const bool spawned = g_spawn_async(nullptr, const_cast<gchar**>(argv), environment, G_SPAWN_DEFAULT, nullptr,
                                       nullptr, nullptr, spawnError.out());
    g_strfreev(environment);
    if (!spawned) {
        log::write("Workspace: cannot start " + folder + ": " + spawnError.message());
        return false;
    }
    return true;
}

}  // namespace

std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() const {
    for (const auto& application : model_.applications())
        if (application.active) return application;
    return std::nullopt;
}

RunningApplication DesktopWorkspace::currentApplication() const {
    for (const auto& application : model_.applications())
        if (application.processIdentifier == model_.host().processIdentifier) return application;
    // The model may not list the host, so its own record stands in and the caller gets an answer
    // either way.
    return model_.host();
}

std::optional<std::filesystem::path> DesktopWorkspace::fullPathForApplication(const std::string& name) const {
    return findApplicationPath(name);
}

std::optional<Image> DesktopWorkspace::iconForFile(const std::filesystem::path& path) const { return iconForPath(path); }

bool DesktopWorkspace::launchApplication(const std::filesystem::path& path) { return launchApplication(path, {}); }

bool DesktopWorkspace::launchApplication(const std::filesystem::path& path, const LaunchContext& launch) {
    // Made before the kinds part, since both carry the context's activation token to the started
    // program.
    const auto context = launchContextFor(launch);
    // Tested first, so a folder with a bundle's marks is never tried as a desktop entry.
    if (isBundleFolder(path)) return runBundle(path, context.get());
    auto info = GObjectRef<GDesktopAppInfo>::adopt(g_desktop_app_info_new_from_filename(path.c_str()));
    if (!info) {
        log::write("Workspace: " + path.string() + " is neither a desktop entry nor a bundle; nothing launched");
        return false;
    }
    GErrorHolder error;
    if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, context.get(), error.out())) {
        log::write("Workspace: cannot launch " + path.string() + ": " + error.message());
        return false;
    }
    return true;
}

bool DesktopWorkspace::activateApplication(const RunningApplication& application) {
    const auto windows = model_.windowsOf(application.processIdentifier);
    if (!windows.empty()) {
        // The last window in the model's list is the one activated. This message carries the
        // source first and the time second.
        sendToRoot(windows.back(), "_NET_ACTIVE_WINDOW", kSourcePager, CurrentTime);
        return true;
    }
    const auto busName = model_.busNameOf(application.processIdentifier);
    if (!busName) return false;
    // The argument is an empty dictionary of platform data. Process id 0 means that a failed
    // activation is only logged and no signal is sent.
    callApplication(*busName, "Activate", g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), 0);
    return true;
}

bool DesktopWorkspace::hideApplication(const RunningApplication& application) {
    const auto windows = model_.windowsOf(application.processIdentifier);
    if (windows.empty()) return false;
    // One trap covers the whole loop, as any of the windows may vanish before its request arrives.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    for (Window window : windows) XIconifyWindow(xDisplay(), window, DefaultScreen(xDisplay()));
    XFlush(xDisplay());
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return true;
}

bool DesktopWorkspace::terminateApplication(const RunningApplication& application) {
    // Checked before windows and bus name are looked up, so the host is sent neither close
    // messages nor SIGTERM.
    if (application.processIdentifier == model_.host().processIdentifier) {
        log::write("Workspace: the host quits through its own quit, not as another application");
        return false;
    }
    const auto windows = model_.windowsOf(application.processIdentifier);
    if (!windows.empty()) {
        // Here the time comes first and the source second, the reverse of _NET_ACTIVE_WINDOW.
        for (Window window : windows) sendToRoot(window, "_NET_CLOSE_WINDOW", CurrentTime, kSourcePager);
        return true;
    }
    const auto busName = model_.busNameOf(application.processIdentifier);
    if (!busName) return false;
    // Asks for the action "quit" with no parameters and no platform data. The process id goes
    // along so that a failed call can fall back to SIGTERM.
    callApplication(*busName, "ActivateAction",
                    g_variant_new("(s@av@a{sv})", "quit", g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                    application.processIdentifier);
    return true;
}

void DesktopWorkspace::callApplication(const std::string& busName, const char* method, GVariant* parameters,
                                       std::int32_t pidOnFailure) const {
    if (!bus_) {
        // The callers pass a floating variant that the D-Bus call would have consumed. Without a
        // bus it is sunk and released here, or it would leak.
        g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    // The answer comes after this method has returned, so the callback gets its own copy of the
    // name and process id.
    struct Call {
        std::string busName;
        std::int32_t pid;
    };
    // NO_AUTO_START keeps the bus from starting a program that has already ended just to deliver
    // the request. No answer within 5000 ms counts as a failure.
    g_dbus_connection_call(
        bus_, busName.c_str(), objectPathOf(busName).c_str(), "org.freedesktop.Application", method, parameters,
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership at once, so the record is freed on both ways out.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GErrorHolder error;
            VariantRef reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            // A reply of any content means the request was taken. Past this point the call failed,
            // and only a positive process id is signalled; kill with 0 would reach our own process
            // group.
            if (reply) return;
            log::write("Workspace: " + call->busName + " did not take the request: " + error.message());
            // A program without a quit action is still asked to end.
            if (call->pid > 0) kill(call->pid, SIGTERM);
        },
        new Call{busName, pidOnFailure});
}

}  // namespace kestrune::platform::linuxdesktop
