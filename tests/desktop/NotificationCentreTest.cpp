// The user notification centre against notification servers on the private session bus: one
// written for the test, and dunst, clicked through dunstctl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Library/Log.h"
#include "NotificationPeers.h"
#include "platform/linux/common/Buses.h"
#include "platform/linux/notify/FreedesktopNotificationCenter.h"

namespace kestrune::platform::linuxdesktop::testing {
namespace {

namespace fs = std::filesystem;

class NotificationCentreTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::setSink([this](std::string_view line) { log_.emplace_back(line); });
        bus_ = newPeerConnection();
    }
    void TearDown() override {
        delegate_.reset();
        centre_.reset();
        log::setSink(nullptr);
    }
    FreedesktopNotificationCenter& centre() {
        if (!centre_) {
            centre_ = std::make_unique<FreedesktopNotificationCenter>(bus_.get(), runLoop_,
                                                                      NotificationSender{"Fixture", "org.example.fixture"});
            delegate_ = centre_->setDelegate([this](const NotificationActivation& a) { activations.push_back(a); });
        }
        return *centre_;
    }
    static UserNotification notification(std::string title) {
        UserNotification n;
        n.title = std::move(title);
        n.soundName = defaultSoundName;
        Dictionary record;
        record.set("title", Value(*n.title));
        record.set("nothing", Value::missingValue());
        n.userInfo = Value(record);
        return n;
    }
    // Posts and waits until the server has shown it; gives the server's id.
    std::uint32_t show(UserNotification n) {
        centre().scheduleNotification(std::move(n));
        EXPECT_TRUE(spinUntil([&] {
            const auto all = centre().notifications();
            return !all.empty() && all.back().delivered;
        }));
        return *centre().notifications().back().id;
    }
    bool logged(const std::string& fragment) const {
        for (const auto& line : log_)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

    RunLoop runLoop_;
    GObjectRef<GDBusConnection> bus_;
    std::unique_ptr<FreedesktopNotificationCenter> centre_;
    Handle delegate_;
    std::vector<NotificationActivation> activations;
    std::vector<std::string> log_;
};

TEST_F(NotificationCentreTest, NotifyCarriesTheTextsButtonsSoundAndDesktopEntry) {
    TestNotificationServer server({"actions", "body", "body-markup"});
    UserNotification n = notification("Mail & more");
    n.subtitle = "From <Ann>";
    n.informativeText = "Tom & Jerry";
    n.actionButtonTitle = "Reply";
    n.otherButtonTitle = "Later";
    show(n);
    UserNotification quiet = notification("Quiet");
    quiet.soundName = std::nullopt;
    quiet.informativeText = "only text";
    show(quiet);
    UserNotification bell = notification("Bell");
    bell.soundName = "bell";
    show(bell);
    show(notification("not \xff UTF-8"));
    const auto notifies = server.callsOf("Notify");
    ASSERT_EQ(notifies.size(), 4u);
    EXPECT_NE(notifies[3].parameters.find("'not \xef\xbf\xbd UTF-8'"), std::string::npos) << notifies[3].parameters;
    EXPECT_EQ(notifies[0].parameters,
              "('Fixture', 0, '', 'Mail & more', 'From &lt;Ann&gt;\\nTom &amp; Jerry', "
              "['default', 'Open', 'action', 'Reply', 'other', 'Later'], "
              "{'desktop-entry': <'org.example.fixture'>, 'sound-name': <'message-new-instant'>}, -1)");
    EXPECT_EQ(notifies[1].parameters,
              "('Fixture', 0, '', 'Quiet', 'only text', ['default', 'Open'], "
              "{'desktop-entry': <'org.example.fixture'>, 'suppress-sound': <true>}, -1)");
    EXPECT_NE(notifies[2].parameters.find("'sound-name': <'bell'>"), std::string::npos);
    EXPECT_EQ(server.callsOf("GetCapabilities").size(), 1u);
}

TEST_F(NotificationCentreTest, WithoutMarkupOrActionsTheTextIsRawAndThereAreNoButtons) {
    TestNotificationServer server({"body"});
    UserNotification n = notification("T");
    n.informativeText = "a <b> & c";
    n.actionButtonTitle = "Reply";
    show(n);
    show(notification("again"));
    const auto notifies = server.callsOf("Notify");
    EXPECT_NE(notifies[0].parameters.find("'a <b> & c', [],"), std::string::npos) << notifies[0].parameters;
    std::size_t told = 0;
    for (const auto& line : log_) told += line.find("shows no buttons") != std::string::npos;
    EXPECT_EQ(told, 1u);
}

TEST_F(NotificationCentreTest, AClickHandsBackTheRecordWithTheTokenAndTheHostClosesIt) {
    TestNotificationServer server({"actions"}, 40);
    const std::uint32_t id = show(notification("Click me"));
    EXPECT_EQ(id, 40u);
    server.emit("ActivationToken", g_variant_new("(us)", id, "token-123"));
    server.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
    ASSERT_TRUE(spinUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations[0].type, ActivationType::contentsClicked);
    EXPECT_EQ(activations[0].activationToken, "token-123");
    EXPECT_TRUE(activations[0].userInfo.dictionary()->find("nothing")->isMissingValue());
    centre().removeDeliveredNotification(id);
    EXPECT_TRUE(spinUntil([&] { return server.callsOf("CloseNotification").size() == 1; }));
    EXPECT_EQ(server.callsOf("CloseNotification")[0].parameters, "(40,)");
    EXPECT_TRUE(centre().notifications().empty());
}

TEST_F(NotificationCentreTest, OnlyTheCurrentOwnerSpeaksAndOnlyForIdsThisHostPosted) {
    TestNotificationServer server({"actions"});
    const std::uint32_t id = show(notification("Mine"));
    auto impostor = newPeerConnection();
    server.emit("ActionInvoked", g_variant_new("(us)", id, "default"), impostor.get());
    server.emit("ActionInvoked", g_variant_new("(us)", id + 7, "default"));
    server.emit("ActionInvoked", g_variant_new("(us)", id, "something-else"));
    spinFor(0.2);
    EXPECT_TRUE(activations.empty());
    server.emit("ActionInvoked", g_variant_new("(us)", id, "action"));
    ASSERT_TRUE(spinUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations[0].type, ActivationType::actionButtonClicked);
}

TEST_F(NotificationCentreTest, ClosingRunsNothingAndForgetsTheRecord) {
    TestNotificationServer server({"actions"});
    const std::uint32_t first = show(notification("closed"));
    const std::uint32_t second = show(notification("dismissed"));
    server.emit("NotificationClosed", g_variant_new("(uu)", first, 2u));
    server.emit("ActionInvoked", g_variant_new("(us)", second, "other"));
    ASSERT_TRUE(spinUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations[0].type, ActivationType::dismissed);
    ASSERT_EQ(centre().notifications().size(), 1u);  // the host removes the dismissed one
    server.emit("ActionInvoked", g_variant_new("(us)", first, "default"));
    spinFor(0.2);
    EXPECT_EQ(activations.size(), 1u);
}

TEST_F(NotificationCentreTest, AServerThatDiesTakesItsRecordsAndTheNextOwnerGetsThePosts) {
    auto server = std::make_unique<TestNotificationServer>(std::vector<std::string>{"actions"});
    const std::uint32_t id = show(notification("before"));
    EXPECT_TRUE(centre().isAvailable());
    server->die();
    ASSERT_TRUE(spinUntil([&] { return !centre().isAvailable(); }));
    EXPECT_TRUE(centre().notifications().empty());
    TestNotificationServer next({"actions"}, 500);
    ASSERT_TRUE(spinUntil([&] { return centre().isAvailable(); }));
    EXPECT_EQ(show(notification("after")), 500u);
    EXPECT_EQ(next.callsOf("GetCapabilities").size(), 1u);
    // The new owner does not speak for the old one's ids.
    next.emit("ActionInvoked", g_variant_new("(us)", id, "default"));
    spinFor(0.2);
    EXPECT_TRUE(activations.empty());
}

TEST_F(NotificationCentreTest, WithoutAServerOrABusThereIsNoCentre) {
    EXPECT_FALSE(centre().isAvailable());
    FreedesktopNotificationCenter noBus(nullptr, runLoop_, {"Fixture", "org.example.fixture"});
    EXPECT_FALSE(noBus.isAvailable());
}

TEST_F(NotificationCentreTest, AnActivatableServerIsACentreAndTheFirstPostStartsIt) {
    std::ofstream(fs::path(std::getenv("KESTRUNE_TEST_SERVICES")) / "org.freedesktop.Notifications.service")
        << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/usr/bin/dunst\n";
    GVariant* reloaded = g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "ReloadConfig", nullptr, nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    ASSERT_TRUE(reloaded);
    g_variant_unref(reloaded);
    EXPECT_TRUE(centre().isAvailable());
    show(notification("wakes the server"));
    EXPECT_TRUE(centre().notifications().back().delivered);
}

TEST_F(NotificationCentreTest, AFailedNotifyIsLoggedAndForgotten) {
    TestNotificationServer server({"actions"});
    server.failing.insert("Notify");
    centre().scheduleNotification(notification("refused"));
    ASSERT_TRUE(spinUntil([&] { return logged("did not take \"refused\""); }));
    EXPECT_TRUE(centre().notifications().empty());
}

class DunstTest : public NotificationCentreTest {
protected:
    void SetUp() override {
        NotificationCentreTest::SetUp();
        dunst_ = std::make_unique<DunstPeer>();
        ASSERT_TRUE(spinUntil([&] { return centre().isAvailable(); }));
    }
    void TearDown() override {
        dunst_.reset();
        NotificationCentreTest::TearDown();
    }
    std::unique_ptr<DunstPeer> dunst_;
};

TEST_F(DunstTest, DunstShowsTheNotificationAndItsActionsClickThrough) {
    UserNotification n = notification("Build done");
    n.subtitle = "kestrune";
    n.informativeText = "all 12 <passed> & more";
    n.actionButtonTitle = "Show log";
    show(n);
    EXPECT_TRUE(spinUntil([&] { return !dunst_->seen().empty(); }));
    EXPECT_EQ(dunst_->seen(), "Build done|kestrune\nall 12 <passed> & more|org.example.fixture\n");
    dunst_->pick("action");
    ASSERT_TRUE(spinUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations[0].type, ActivationType::actionButtonClicked);
    EXPECT_EQ(*activations[0].userInfo.dictionary()->find("title")->text(), "Build done");

    show(notification("Second"));
    dunst_->pick("default");
    ASSERT_TRUE(spinUntil([&] { return activations.size() == 2; }));
    EXPECT_EQ(activations[1].type, ActivationType::contentsClicked);
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop::testing
