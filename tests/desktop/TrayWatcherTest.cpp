// The item's registration with the StatusNotifierWatcher: absent at the start, restarted, slow
// to export its object, or never answering.
#include <gtest/gtest.h>

#include "TrayFixture.h"

namespace kestrune::platform::linuxdesktop::testing {
namespace {

// Checks from both sides of the bus that an item gets onto a watcher's list. WatcherProcess runs a
// real watcher, whose list is read back with registeredItems and searched with lists; FakeWatcher
// plays the part inside the test and records the calls in registered. The fake's handlers run from
// the main loop, so the tests have to turn it with turnLoopFor or turnLoopUntil. What sets the
// cases apart is the order in which watcher and item come to life.
constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

// status-notifier-watcher, the watcher taffybar and other panels run.
class WatcherProcess {
public:
    WatcherProcess() {
        GErrorHolder error;
        process_ = GObjectRef<GSubprocess>::adopt(
            g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, error.out(), "status-notifier-watcher", nullptr));
        EXPECT_TRUE(process_) << error.message();
    }
    ~WatcherProcess() { stop(); }
    // Waiting after the kill means the process has gone when this returns. The reset turns a
    // second call into a no-op, so the destructor can follow an explicit stop.
    void stop() {
        if (!process_) return;
        g_subprocess_force_exit(process_.get());
        g_subprocess_wait(process_.get(), nullptr, nullptr);
        process_.reset();
    }

private:
    GObjectRef<GSubprocess> process_;
};

// The names the watcher lists as registered items.
std::vector<std::string> registeredItems(GDBusConnection* host) {
    const CallResult result = callAndWait(host, watcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                          g_variant_new("(ss)", watcherName, "RegisteredStatusNotifierItems"));
    std::vector<std::string> names;
    // With no watcher on the bus the call fails and the list is empty, which a polling caller
    // takes as not listed yet.
    if (!result.reply) return names;
    GVariant* list = nullptr;
    // Unpacking "(v)" gives a new reference to the inner value, released below. The "&s" strings
    // point into it, so they are copied into names before that.
    g_variant_get(result.reply.get(), "(v)", &list);
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) names.emplace_back(name);
    g_variant_unref(list);
    return names;
}

bool lists(const std::vector<std::string>& names, const std::string& item) {
    // A substring is enough: an entry ":1.42/StatusNotifierItem" counts as a match for ":1.42".
    for (const auto& name : names)
        if (name.find(item) != std::string::npos) return true;
    return false;
}

using TrayWatcher = TrayOnBus;

TEST_F(TrayWatcher, AbsentAtTheStartThenStartedTakesTheItem) {
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    const std::string name = itemBusName();
    ASSERT_FALSE(name.empty());
    // The item exists for a while with no watcher running, so its later listing has to come from a
    // registration made after the start.
    turnLoopFor(0.2);
    WatcherProcess watcher;
    EXPECT_TRUE(turnLoopUntil([&] { return lists(registeredItems(host.get()), name); }, 10));
}

TEST_F(TrayWatcher, RestartedTakesTheItemAgain) {
    auto watcher = std::make_unique<WatcherProcess>();
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    const std::string name = itemBusName();
    ASSERT_TRUE(turnLoopUntil([&] { return lists(registeredItems(host.get()), name); }, 10));
    watcher->stop();
    // Turning the loop lets the item see the name lose its owner before a new process claims it.
    turnLoopFor(0.2);
    watcher = std::make_unique<WatcherProcess>();
    EXPECT_TRUE(turnLoopUntil([&] { return lists(registeredItems(host.get()), name); }, 10));
}

// A watcher of our own on a connection of its own: it owns the name first and exports its
// object only later, or never answers.
class FakeWatcher {
public:
    explicit FakeWatcher(bool answers) : answers_(answers) {
        // The name is claimed while object_ is still empty, so calls to it reach this connection
        // and fail until exportObject runs.
        owned_ = OwnedBusName(g_bus_own_name_on_connection(connection_.get(), watcherName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                           nullptr, nullptr, nullptr));
    }
    ~FakeWatcher() {
        // Answering with an error also gives up the reference held on the invocation. This body
        // runs before the members are destroyed, so connection_ is still there to send on.
        for (auto* invocation : unanswered_)
            g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Error.Gone", "gone");
    }

    void exportObject() {
        static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
            "<arg name='service' type='s' direction='in'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FakeWatcher*>(data);
                const gchar* service = nullptr;
                g_variant_get(parameters, "(&s)", &service);
                self->registered.emplace_back(service);
                // The call is recorded either way. Keeping the invocation without returning leaves
                // the caller waiting. The method has no results, so a plain answer carries
                // nullptr.
                if (self->answers_)
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                else
                    self->unanswered_.push_back(invocation);
            },
            nullptr, nullptr, {}};
        object_ = RegisteredObject(connection_.get(),
                                   g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher", node->interfaces[0],
                                                                     &vtable, this, nullptr, nullptr));
    }

    std::vector<std::string> registered;

private:
    bool answers_;
    // Declared before owned_ and object_, so it is built first and destroyed after both.
    GObjectRef<GDBusConnection> connection_ = newBusConnection();
    OwnedBusName owned_;
    RegisteredObject object_;
    std::vector<GDBusMethodInvocation*> unanswered_;
};

TEST_F(TrayWatcher, SlowToExportItsObjectIsAskedAgain) {
    FakeWatcher watcher(true);
    turnLoopFor(0.1);
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    const std::string name = itemBusName();
    turnLoopFor(0.5);  // the first calls fail: no object yet
    EXPECT_TRUE(watcher.registered.empty());
    watcher.exportObject();
    // Exporting an object changes no name's owner, so the call awaited here has to be a retry by
    // the item.
    ASSERT_TRUE(turnLoopUntil([&] { return !watcher.registered.empty(); }, 8));
    EXPECT_EQ(watcher.registered[0], name);
}

TEST_F(TrayWatcher, ThatNeverAnswersStallsNothing) {
    FakeWatcher watcher(false);
    watcher.exportObject();
    turnLoopFor(0.1);
    auto item = tray.statusItemWithLength(variableStatusItemLength);
    bool clicked = false;
    item->setActions({.click = [&] { clicked = true; }, .doubleClick = {}, .rightMouseDown = {}});
    const std::string name = itemBusName();
    // Once the call is recorded it is known to be pending, so the checks below run during the
    // hang.
    ASSERT_TRUE(turnLoopUntil([&] { return !watcher.registered.empty(); }));
    // The registration hangs; the item still answers its panel.
    item->setTitle("still here");
    EXPECT_TRUE(turnLoopUntil([&] { return stringProperty(name, "XAyatanaLabel") == "still here"; }));
    EXPECT_EQ(callItem(name, "Activate", g_variant_new("(ii)", 0, 0)).error, "");
    EXPECT_TRUE(turnLoopUntil([&] { return clicked; }));
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop::testing
