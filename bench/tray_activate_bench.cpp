// A click on the tray item as a panel makes it: Activate over D-Bus, the item's handler giving
// it a new title, and the panel seeing the change signal and reading the new label back. Beside
// it the floor, a bare org.freedesktop.DBus.Peer.Ping to the item's connection, on the same
// private bus (GTestDBus), from the same panel connection.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bench/support/RatioReporter.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/tray/Tray.h"

namespace {

using namespace kestrune::platform;
using namespace kestrune::platform::linuxdesktop;

// The tray needs a menu presenter, but these benchmarks open no menu, so both calls do nothing.
class NoMenus : public MenuPresenter {
public:
    void popUp(std::shared_ptr<Menu>, Point, OpenMenuKind) override {}
    void dismissOpenMenu() override {}
};

// TRUE lets an iteration sleep until there is something to dispatch, so waiting burns no processor
// time. The flag has to be set by a callback running on this same default context.
void turnUntil(const bool& done) {
    while (!done) g_main_context_iteration(nullptr, TRUE);
}

// The item on a private bus, and a panel's connection to it.
class Bench {
public:
    Bench() {
        testBus_ = GObjectRef<GTestDBus>::adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
        // Starting the test bus points the session bus address of this process at it, so it must
        // come before g_bus_get_sync, which would otherwise join the user's real session bus.
        g_test_dbus_up(testBus_.get());
        itemBus_ = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        // g_bus_get_sync hands out one shared connection per process, so the panel opens its own
        // by address. Its messages then go through the bus daemon, as those of a separate program
        // would.
        panel_ = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(testBus_.get()),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, nullptr));
        tray_ = std::make_unique<Tray>(TrayContext{itemBus_.get(), "org.example.bench", "Bench", menus_});
        item_ = tray_->statusItemWithLength(variableStatusItemLength);
        // A double click within the double-click time is the only other action a quick Activate makes.
        auto retitle = [this] { item_->setTitle(std::to_string(++clicks_)); };
        // The counter makes each title differ from the one before: the item starts at "0" and the
        // first activation sets "1".
        item_->setActions({retitle, retitle, {}});
        item_->setTitle("0");
        // This must equal the name the tray claims for its first item; with process id 4321 it is
        // "org.kde.StatusNotifierItem-4321-1".
        itemName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        // The ping goes to the connection's unique name, so it does not depend on the item owning
        // its well-known name.
        uniqueName_ = g_dbus_connection_get_unique_name(itemBus_.get());
        // The sender is left open, so the match is by interface, signal and path. The callback
        // gets a bare pointer to this object and runs on the context that turnUntil drives.
        subscription_ = SignalSubscription(
            panel_.get(), g_dbus_connection_signal_subscribe(
                              panel_.get(), nullptr, "org.kde.StatusNotifierItem", "NewTitle", "/StatusNotifierItem", nullptr,
                              G_DBUS_SIGNAL_FLAGS_NONE,
                              [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
                                  static_cast<Bench*>(data)->readLabel();
                              },
                              this, nullptr));
        // Until the item owns its name and has published its look once.
        for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
    }
    // The order matters: the subscription goes while the panel connection is alive, the item
    // before its tray, and the tray before the connection it was given as a plain pointer. The bus
    // stops last, because g_test_dbus_down waits for the shared session connection to be gone.
    ~Bench() {
        subscription_.reset();
        item_.reset();
        tray_.reset();
        panel_.reset();
        itemBus_.reset();
        g_test_dbus_down(testBus_.get());
    }

    void activateUntilRelabelled() {
        done_ = false;
        // Without a callback the call is sent as needing no reply. The click ends further on: the
        // handler sets the title, NewTitle reaches the subscription, readLabel asks for the label,
        // and that reply sets done_.
        g_dbus_connection_call(panel_.get(), itemName_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                               g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        turnUntil(done_);
    }

    void ping() {
        // Cleared before the call, since a value left from the previous round trip would end the
        // wait at once.
        done_ = false;
        g_dbus_connection_call(
            panel_.get(), uniqueName_.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // The reply belongs to the callback and is released here. A failed or timed-out
                // call gives null and still sets done_, so the wait ends.
                if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) g_variant_unref(reply);
                static_cast<Bench*>(data)->done_ = true;
            },
            this);
        turnUntil(done_);
    }

private:
    // The change signal does not carry the new text, so the panel has to ask for it, which adds a
    // second round trip to the timed click.
    void readLabel() {
        g_dbus_connection_call(
            panel_.get(), itemName_.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", "XAyatanaLabel"), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) g_variant_unref(reply);
                static_cast<Bench*>(data)->done_ = true;
            },
            this);
    }

    GObjectRef<GTestDBus> testBus_;
    GObjectRef<GDBusConnection> itemBus_;
    GObjectRef<GDBusConnection> panel_;
    NoMenus menus_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<StatusItem> item_;
    std::string itemName_;
    std::string uniqueName_;
    SignalSubscription subscription_;
    int clicks_ = 0;
    bool done_ = false;
};

// Built on the first call and shared by both benchmarks, so click and ping are measured over the
// same two connections.
Bench& bench() {
    static Bench instance;
    return instance;
}

void BM_ActivateUntilThePanelReadsTheNewLabel(benchmark::State& state) {
    for (auto _ : state) bench().activateUntilRelabelled();
}
// Much of the work happens in the bus daemon and in waiting, which this process's CPU time would
// leave out. UseRealTime also appends "/real_time" to the registered name.
BENCHMARK(BM_ActivateUntilThePanelReadsTheNewLabel)->UseRealTime();

void BM_PeerPing(benchmark::State& state) {
    for (auto _ : state) bench().ping();
}
BENCHMARK(BM_PeerPing)->UseRealTime();

}  // namespace

// The ratio names need the "/real_time" suffix; a name that matches no run makes the reporter
// leave the ratio out without a message.
int main(int argc, char** argv) {
    return kestrune::bench::runWithRatios(argc, argv, {{"BM_ActivateUntilThePanelReadsTheNewLabel/real_time", "BM_PeerPing/real_time"}});
}
