/*
 * Puts both ends of a D-Bus conversation on one main loop: the tray answers through the shared
 * session connection and the tests call it through a second one. callAndWait sends a call and
 * turns the loop until the reply callback has stored a reply or an error name, and the item's own
 * handlers run in those same turns. Signals collect in SignalLog and menus to be shown in
 * RecordingMenus, so a test changes the item, turns the loop until a record or a property shows
 * the change, and then asserts. Calls to the item need its bus name, which itemBusName has to find
 * first.
 */
#pragma once
// A tray item on the test's private session bus, and a host on a connection of its own that
// reads and calls it as a panel would. Calls are asynchronous and the test turns the main loop
// while it waits, since the item answers on the same loop.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/MenuPresenter.h"
#include "platform/linux/tray/Tray.h"

namespace kestrune::platform::linuxdesktop::testing {

// Turns the default main loop until the condition holds or the time is up.
inline bool turnLoopUntil(const std::function<bool()>& condition, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so one that already holds returns at once and one
    // met in the last turn still counts. A condition may itself turn the loop, as those calling
    // callAndWait do, and can then overrun the limit by its own wait.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // FALSE keeps an idle loop from blocking in poll, where the deadline would go unchecked;
        // the 1 ms sleep keeps it from spinning.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// For waits with no event to look for, above all to show that nothing more arrives.
inline void turnLoopFor(double seconds) {
    turnLoopUntil([] { return false; }, seconds);
}

struct ShownMenu {
    std::shared_ptr<Menu> menu;
    Point at;
    OpenMenuKind kind;
};

class RecordingMenus : public MenuPresenter {
public:
    void popUp(std::shared_ptr<Menu> menu, Point globalTopLeft, OpenMenuKind kind) override {
        shown.push_back({std::move(menu), globalTopLeft, kind});
    }
    void dismissOpenMenu() override {
        // The entry stays in shown, so indexes remain valid, and a second dismissal would call
        // didClose again.
        if (!shown.empty() && shown.back().menu && shown.back().menu->didClose) shown.back().menu->didClose(*shown.back().menu);
    }
    std::vector<ShownMenu> shown;
};

inline GObjectRef<GDBusConnection> newBusConnection() {
    GErrorHolder error;
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // The shared connection from g_bus_get_sync would make panel and item one peer. The message
    // bus flag has this one register with the bus and get a unique name, without which it could
    // not call by bus name.
    auto connection = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    EXPECT_TRUE(connection) << error.message();
    return connection;
}

struct CallResult {
    VariantRef reply;
    std::string error;  // the D-Bus error name, empty on success
};

inline CallResult callAndWait(GDBusConnection* connection, const std::string& destination, const char* path,
                              const char* interface, const char* method, GVariant* parameters, int timeoutMs = 3000) {
    struct Pending {
        bool done = false;
        CallResult result;
    };
    // Shared between this frame and the callback: if the wait gives up first, a late reply writes
    // to memory that is still alive.
    auto pending = std::make_shared<Pending>();
    g_dbus_connection_call(
        connection, destination.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
            GErrorHolder error;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
            (*pending)->result.reply = VariantRef(reply);
            if (error) {
                // An error raised locally, such as a timeout, has no remote name, so its message
                // is stored and the field is still filled.
                gchar* name = g_dbus_error_get_remote_error(error.get());
                (*pending)->result.error = name ? name : error.message();
                g_free(name);
            }
            (*pending)->done = true;
            delete pending;
        },
        new std::shared_ptr<Pending>(pending));
    // One second more than the call's own timeout, 4 s for the default 3000 ms, lets a timeout
    // arrive as an error. If even that passes, both reply and error are empty.
    turnLoopUntil([&] { return pending->done; }, timeoutMs / 1000.0 + 1);
    return pending->result;
}

// Signals from one sender, by member name, in the order they came.
class SignalLog {
public:
    SignalLog(GDBusConnection* connection, const char* interface) {
        // The callback keeps a plain pointer to this log, so the log must not move while
        // subscribed. A null interface admits signals of all interfaces.
        subscription_ = SignalSubscription(
            connection, g_dbus_connection_signal_subscribe(
                            connection, nullptr, interface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant* parameters,
                               gpointer data) {
                                auto* log = static_cast<SignalLog*>(data);
                                log->names.emplace_back(member);
                                // The parameters are only lent for the callback, so a reference is
                                // taken. They share their index with names.
                                log->parameters.emplace_back(g_variant_ref(parameters));
                            },
                            this, nullptr));
    }
    bool has(const std::string& name) const {
        for (const auto& each : names)
            if (each == name) return true;
        return false;
    }
    void clear() {
        names.clear();
        parameters.clear();
    }
    std::vector<std::string> names;
    std::vector<VariantRef> parameters;

private:
    SignalSubscription subscription_;
};

class TrayOnBus : public ::testing::Test {
protected:
    static constexpr const char* itemInterface = "org.kde.StatusNotifierItem";

    // The item's bus name once it owns one.
    std::string itemBusName() {
        // The name is acquired while the loop turns, so the bus is asked repeatedly. The process
        // id in the prefix leaves out items of other processes. When time runs out the result is
        // empty, so callers assert on it.
        std::string found;
        turnLoopUntil([&] {
            const CallResult names = callAndWait(host.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "ListNames", nullptr);
            if (!names.reply) return false;
            GVariantIter* iter = nullptr;
            g_variant_get(names.reply.get(), "(as)", &iter);
            const gchar* name = nullptr;
            const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
            while (g_variant_iter_next(iter, "&s", &name))
                if (std::string(name).rfind(prefix, 0) == 0) found = name;
            g_variant_iter_free(iter);
            return !found.empty();
        });
        return found;
    }

    VariantRef property(const std::string& busName, const char* name) {
        const CallResult result = callAndWait(host.get(), busName, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", itemInterface, name));
        EXPECT_EQ(result.error, "") << name;
        if (!result.reply) return {};
        GVariant* inner = nullptr;
        g_variant_get(result.reply.get(), "(v)", &inner);
        return VariantRef(inner);
    }

    std::string stringProperty(const std::string& busName, const char* name) {
        const VariantRef value = property(busName, name);
        // g_variant_get_string accepts only string-like types, so a null or otherwise typed value
        // becomes empty text instead.
        return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ? g_variant_get_string(value.get(), nullptr)
               : value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(value.get(), nullptr)
                                                                                        : "";
    }

    CallResult callItem(const std::string& busName, const char* method, GVariant* parameters) {
        return callAndWait(host.get(), busName, "/StatusNotifierItem", itemInterface, method, parameters);
    }

    // The order of these four members matters: tray is built last from the connection and menus,
    // and is destroyed first, while both still exist.
    GObjectRef<GDBusConnection> trayBus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    GObjectRef<GDBusConnection> host = newBusConnection();
    RecordingMenus menus;
    Tray tray{TrayContext{trayBus.get(), "org.example.tray", "Tray Example", menus}};
};

}  // namespace kestrune::platform::linuxdesktop::testing
