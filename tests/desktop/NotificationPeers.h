#pragma once
// Peers of the notification tests on the private session bus: a notification server written
// for the test (what dunst cannot show: capabilities of choice, the hints, activation tokens,
// dying), and bus peers that record calls (a file manager, KRunner). Each is a connection of
// its own, so the host's checks of the sender see a real other peer.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop::testing {

inline bool spinUntil(const std::function<bool()>& condition, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(1000);
    }
    return true;
}

inline void spinFor(double seconds) { spinUntil([] { return false; }, seconds); }

inline GObjectRef<GDBusConnection> newPeerConnection() {
    GErrorHolder error;
    auto connection = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    EXPECT_TRUE(connection) << error.message();
    return connection;
}

// A peer that owns a name and records every call to one interface as its method name and
// printed parameters; methods answer what reply() gives (none: an empty reply).
class RecordingPeer {
public:
    struct Call {
        std::string method;
        std::string parameters;  // g_variant_print
        GVariant* raw = nullptr;
    };

    RecordingPeer(const char* busName, const char* path, const char* introspection)
        : connection_(newPeerConnection()) {
        GErrorHolder error;
        info_ = g_dbus_node_info_new_for_xml(introspection, error.out());
        EXPECT_TRUE(info_) << error.message();
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<RecordingPeer*>(data);
                gchar* printed = g_variant_print(parameters, FALSE);
                self->calls.push_back({method, printed, g_variant_ref(parameters)});
                g_free(printed);
                if (self->failing.contains(method))
                    return g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Error.Refused",
                                                                      "refused by the test");
                GVariant* reply = self->reply ? self->reply(method, parameters) : nullptr;
                g_dbus_method_invocation_return_value(invocation, reply);
            },
            nullptr, nullptr, {}};
        object_ = RegisteredObject(connection_.get(),
                                   g_dbus_connection_register_object(connection_.get(), path, info_->interfaces[0],
                                                                     &vtable, this, nullptr, error.out()));
        EXPECT_TRUE(object_) << error.message();
        GVariant* owned = g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", busName, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out());
        EXPECT_TRUE(owned) << error.message();
        if (owned) g_variant_unref(owned);
    }
    ~RecordingPeer() {
        for (auto& call : calls) g_variant_unref(call.raw);
        if (connection_) die();
        if (info_) g_dbus_node_info_unref(info_);
    }

    GDBusConnection* connection() const { return connection_.get(); }
    std::string uniqueName() const { return g_dbus_connection_get_unique_name(connection_.get()); }
    // The peer leaves the bus as a crashing process would: its name goes with it.
    void die() {
        object_.reset();
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
        connection_.reset();
    }
    std::vector<Call> callsOf(const std::string& method) const {
        std::vector<Call> found;
        for (const auto& call : calls)
            if (call.method == method) found.push_back(call);
        return found;
    }

    std::function<GVariant*(const std::string& method, GVariant* parameters)> reply;
    std::vector<Call> calls;
    std::set<std::string> failing;  // methods that answer an error

private:
    GObjectRef<GDBusConnection> connection_;
    GDBusNodeInfo* info_ = nullptr;
    RegisteredObject object_;
};

inline constexpr const char* kNotificationsIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/>
    </method>
  </interface>
</node>)";

// A notification server with the capabilities the test gives it; ids count from firstId.
class TestNotificationServer : public RecordingPeer {
public:
    explicit TestNotificationServer(std::vector<std::string> capabilities, std::uint32_t firstId = 1)
        : RecordingPeer("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        kNotificationsIntrospection),
          capabilities_(std::move(capabilities)), nextId_(firstId) {
        reply = [this](const std::string& method, GVariant*) -> GVariant* {
            if (method == "GetCapabilities") {
                GVariantBuilder names;
                g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
                for (const auto& name : capabilities_) g_variant_builder_add(&names, "s", name.c_str());
                return g_variant_new("(as)", &names);
            }
            if (method == "Notify") return g_variant_new("(u)", nextId_++);
            if (method == "GetServerInformation") return g_variant_new("(ssss)", "test", "kestrune", "1", "1.2");
            return nullptr;
        };
    }
    void emit(const char* signal, GVariant* parameters, GDBusConnection* from = nullptr) {
        g_dbus_connection_emit_signal(from ? from : connection(), nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, parameters, nullptr);
        g_dbus_connection_flush_sync(from ? from : connection(), nullptr, nullptr);
    }

private:
    std::vector<std::string> capabilities_;
    std::uint32_t nextId_;
};

// dunst, the real notification server: a rule's script writes what it shows (summary, body and
// desktop entry, one line each notification), and its context menu, run by dunstctl, is
// answered by a dmenu stand-in that picks the action the test named.
class DunstPeer {
public:
    DunstPeer() : home_(std::getenv("HOME")) {
        write(home_ / "seen.sh", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$DUNST_SUMMARY\" \"$DUNST_BODY\" "
                                 "\"$DUNST_DESKTOP_ENTRY\" >> \"$HOME/seen\"\n");
        write(home_ / "dmenu.sh", "#!/bin/sh\ngrep -m1 \",$(cat \"$HOME/pick\")]\"\n");
        write(home_ / "dunstrc", "[global]\ndmenu = " + (home_ / "dmenu.sh").string() +
                                     "\n[seen]\nappname = \"*\"\nscript = " + (home_ / "seen.sh").string() + "\n");
        const std::string command = "dunst -config '" + (home_ / "dunstrc").string() +
                                    "' >/dev/null 2>&1 & echo $! >'" + (home_ / "dunst.pid").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    ~DunstPeer() {
        std::ifstream in(home_ / "dunst.pid");
        int pid = 0;
        if (in >> pid && pid > 0) ::kill(pid, SIGTERM);
    }
    std::string seen() const {
        std::ifstream in(home_ / "seen");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The action the next context menu picks: "default", "action" or "other".
    void willPick(const std::string& action) const { std::ofstream(home_ / "pick") << action; }
    void pick(const std::string& action) const {
        willPick(action);
        EXPECT_EQ(std::system("dunstctl context"), 0);
    }

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path) << text;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    std::filesystem::path home_;
};

}  // namespace kestrune::platform::linuxdesktop::testing
