// Posting notifications through the centre and Growl, and what clicks on them do, on the
// headless desktop's simulated channels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Library/value/Conversion.h"
#include "support/HostFixture.h"
#include "support/ImageFixtures.h"
#include "platform/headless/SimulatedNotifications.h"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using platform::headless::NotificationSimulation;

// Tests post a record the way a script would, then read what each simulated channel holds and
// which workspace requests a click led to. start() has to come first, because the simulation is
// reached through the running host's platform.
class NotificationsTest : public HostFixture {
protected:
    void start(std::string_view script = "function doInit() { return {}; }") { startHost(script); }
    // The result is dereferenced unchecked, so the host must run on the headless platform.
    NotificationSimulation& simulation() { return *platform::headless::headlessNotifications(host().platform()); }
    void post(const Descriptor& record) { send("Post", "Noti", record); }
    // This is a copy of the moment. A later delivery or click doesn't show in it, so tests call
    // again to see a change.
    std::vector<platform::ScheduledNotification> centre() { return simulation().center.notifications(); }
    std::vector<platform::ShownGrowlNotification> growl() { return simulation().growl.notifications(); }
    // Delivers what the centre holds and gives the id of the last one.
    std::uint32_t deliveredId() {
        // A notification gets its id on delivery, so delivering comes first. At least one must be
        // held: back() on an empty vector and reading an empty id are both undefined.
        simulation().center.deliverWaitingNotifications(0);
        return *centre().back().id;
    }
    std::vector<platform::WorkspaceRequest> requests() { return simulation().workspaceRequests.requestsMade(); }
    // Hands the record over as a script's result, so settings in it take effect without restarting
    // the host.
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
};

TEST_F(NotificationsTest, TheChannelFollowsThePriorityTheRecordsTypeAndWhatTheDesktopHas) {
    struct Case {
        const char* name;
        bool growlFirst;
        std::optional<const char*> type;
        bool centreAvailable;
        int expectCentre, expectGrowl;
    };
    // The type in the record outranks the priority, and it has to match exactly: "growl" in lower
    // case suits neither channel, so nothing is shown. Without a centre Growl steps in, unless the
    // record asks for the centre by type.
    const Case cases[] = {
        {"centre by default", false, {}, true, 1, 0},
        {"growl preferred", true, {}, true, 0, 1},
        {"type Growl beats the centre's priority", false, "Growl", true, 0, 1},
        {"type UserNotification beats Growl's priority", true, "UserNotification", true, 1, 0},
        {"any other type: both decline", false, "growl", true, 0, 0},
        {"no centre: Growl", false, {}, false, 0, 1},
        {"no centre, type UserNotification: dropped", false, "UserNotification", false, 0, 0},
        {"no centre, Growl preferred", true, {}, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh host, because a Growl priority once set can't be turned off
        // again and would leak into the cases after it.
        start();
        if (c.growlFirst) apply(record({{"notificationPriority", text("Growl")}}));
        // Availability belongs to the running host's simulation, so it is set after the start and
        // before the post.
        simulation().center.setAvailable(c.centreAvailable);
        std::vector<std::pair<std::string, Descriptor>> fields{{"title", text("T")}};
        // Without a type the field is left out altogether. An empty text would count as some other
        // type and not as no type.
        if (c.type) fields.emplace_back("postNotificationType", text(*c.type));
        post(record(fields));
        EXPECT_EQ(centre().size(), std::size_t(c.expectCentre));
        EXPECT_EQ(growl().size(), std::size_t(c.expectGrowl));
        stopHost();
    }
}

TEST_F(NotificationsTest, TheGrowlPriorityTakesOnlyTheExactTextAndNeverTurnsOff) {
    start();
    // The key is found in lower case as well as in the mixed case used elsewhere, but the value
    // "growl" is refused for its case.
    apply(record({{"notificationpriority", text("growl")}}));
    EXPECT_FALSE(delegate().isPostFirstGrowl);
    apply(record({{"notificationpriority", text("Growl")}}));
    // Naming the other channel doesn't switch back, so the flag set by the line above is still
    // true.
    apply(record({{"notificationpriority", text("UserNotification")}}));
    EXPECT_TRUE(delegate().isPostFirstGrowl);
}

// The fallback works in one direction only: a missing centre leads to Growl, but a Growl that
// isn't running doesn't lead to the centre. The notification is dropped with a log entry.
TEST_F(NotificationsTest, GrowlStaysTheChannelWhenItIsNotRunning) {
    start("function doInit() { return {notificationPriority: 'Growl'}; }");
    simulation().growl.setRunning(false);
    post(record({{"title", text("Lost")}}));
    EXPECT_TRUE(centre().empty());
    EXPECT_TRUE(growl().empty());
    EXPECT_TRUE(logged("\"Lost\" is dropped"));
}

// Text, a list and a missing argument are each turned down without posting anything on either
// channel.
TEST_F(NotificationsTest, OnlyARecordPosts) {
    start();
    post(text("just text"));
    post(list({}));
    send("Post", "Noti");
    EXPECT_TRUE(centre().empty());
    EXPECT_TRUE(growl().empty());
}

TEST_F(NotificationsTest, GrowlDescriptionsJoinSubtitleAndInformativeTextUnlessThereIsADescription) {
    struct Case {
        std::vector<std::pair<std::string, Descriptor>> fields;
        std::string description;
    };
    // The line break appears only between two texts that aren't empty, so an empty subtitle leaves
    // "I" and not a break followed by "I". A description wins over both. A subtitle that is a
    // number counts as absent and is logged.
    const Case cases[] = {
        {{{"subtitle", text("S")}, {"informativeText", text("I")}}, "S\nI"},
        {{{"informativeText", text("I")}}, "I"},
        {{{"subtitle", text("S")}}, "S"},
        {{{"subtitle", text("")}, {"informativeText", text("I")}}, "I"},
        {{{"description", text("D")}, {"subtitle", text("S")}, {"informativeText", text("I")}}, "D"},
        {{{"subtitle", integer(5)}, {"informativeText", text("I")}}, "I"},
        {{}, ""},
    };
    start("function doInit() { return {notificationPriority: 'Growl'}; }");
    // All cases are posted before the channel is read once, and the shown notifications are
    // matched to them by position.
    for (const Case& c : cases) post(record(c.fields));
    const auto shown = growl();
    // The loop below indexes shown by case number, so a wrong count has to end the test here.
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(shown[i].notification.description, cases[i].description) << i;
        // No case has a title, and Growl then gets an empty text.
        EXPECT_EQ(shown[i].notification.title, "");
    }
    EXPECT_TRUE(logged("\"subtitle\" is a number, not text; ignored"));
}

TEST_F(NotificationsTest, GrowlFieldsAndTheNamesTheFirstPostRegisters) {
    start("function doInit() { return {notificationPriority: 'Growl'}; }");
    // Registration happens with the first post, not at the start of the host.
    EXPECT_FALSE(simulation().growl.registration());
    // The number in the name list is skipped, which leaves "Mail" and "Chat". The text "1" counts
    // as true for sticky.
    post(record({{"title", text("T")},
                 {"notificationNameList", list({text("Mail"), integer(3), text("Chat")})},
                 {"notificationName", text("Chat")},
                 {"identifier", text("thread-7")},
                 {"sticky", text("1")}}));
    // Growl is already registered, so this name list changes nothing. The record has no name of
    // its own and goes out as "Message".
    post(record({{"notificationNameList", list({text("Other")})}, {"sticky", integer(0)}}));
    const auto registration = simulation().growl.registration();
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->applicationName, "Fixture");
    EXPECT_EQ(registration->allNotifications, (std::vector<std::string>{"Mail", "Chat"}));
    // All registered names are also enabled by default.
    EXPECT_EQ(registration->defaultNotifications, registration->allNotifications);
    const auto shown = growl();
    EXPECT_EQ(shown[0].notification.notificationName, "Chat");
    EXPECT_EQ(shown[0].notification.identifier, "thread-7");
    EXPECT_TRUE(shown[0].notification.sticky);
    EXPECT_EQ(shown[0].notification.priority, 0);
    EXPECT_EQ(shown[1].notification.notificationName, "Message");
    EXPECT_FALSE(shown[1].notification.identifier);
    EXPECT_FALSE(shown[1].notification.sticky);
}

TEST_F(NotificationsTest, AnEmptyNameListRegistersTheDefaultName) {
    start("function doInit() { return {notificationPriority: 'Growl'}; }");
    // The only entry isn't text, so no name is left and "Message" is registered, the same name
    // that a post without one uses.
    post(record({{"notificationNameList", list({integer(1)})}}));
    EXPECT_EQ(simulation().growl.registration()->allNotifications, (std::vector<std::string>{"Message"}));
}

TEST_F(NotificationsTest, GrowlShowsTheImageOrTheIconAsTheImagePriorityChooses) {
    start("function doInit() { return {notificationPriority: 'Growl'}; }");
    const fs::path home = std::getenv("HOME");
    // The two files differ in size, so the size shown tells which of them was used: 40x20 for the
    // photo and 32x32 for the application's icon, scaled down from 48x48.
    writePNG(home / "pics" / "photo.png", 40, 20);
    writePNG(home / "pics" / "app.png", 48, 48);
    const fs::path entry = fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "org.example.Notes.desktop";
    fs::create_directories(entry.parent_path());
    // The temporary stream closes with this statement, so the entry can be read by the posts
    // below.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Notes\nExec=true\nIcon="
                         << (home / "pics" / "app.png").string() << "\n";
    const std::string photo = (home / "pics" / "photo.png").string();
    struct Case {
        std::vector<std::pair<std::string, Descriptor>> fields;
        std::optional<ImageSize> size;
    };
    // The image wins by default, and the priority "Icon" turns that round. The priority is a
    // preference and not a filter: if the preferred one is absent, the other is shown. If neither
    // can be loaded, the notification still goes out, without a picture.
    const Case cases[] = {
        {{{"icon", text("Notes")}, {"image", text(photo)}}, ImageSize{40, 20}},
        {{{"icon", text("Notes")}, {"image", text("file://" + photo)}}, ImageSize{40, 20}},
        {{{"icon", text("Notes")}, {"image", text(photo)}, {"imagePriority", text("Icon")}}, ImageSize{32, 32}},
        {{{"icon", text("Notes")}, {"imagePriority", text("Image")}}, ImageSize{32, 32}},
        {{{"image", text(photo)}, {"imagePriority", text("Icon")}}, ImageSize{40, 20}},
        {{{"icon", text("Nothing Installed")}, {"image", text("/no/such.png")}}, std::nullopt},
        {{{"icon", integer(4)}}, std::nullopt},
    };
    for (const Case& c : cases) post(record(c.fields));
    const auto shown = growl();
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& icon = shown[i].notification.icon;
        // An icon may be missing, so sizes are compared as optionals, with nullopt standing for no
        // icon.
        EXPECT_EQ(icon ? std::optional(icon->size()) : std::nullopt, cases[i].size) << i;
    }
}

TEST_F(NotificationsTest, TheCentresTextsButtonsAndSounds) {
    start();
    // With both texts present, the centre shows the informative text and not the description. For
    // Growl it is the other way round.
    post(record({{"title", text("T")}, {"subtitle", text("S")}, {"informativeText", text("I")},
                 {"description", text("D")}, {"actionButtonTitle", text("Reply")},
                 {"otherButtonTitle", text("Later")}}));
    // Without an informative text, the description takes its place.
    post(record({{"description", text("D")}, {"soundName", missingValue()}}));
    // Silence has to be asked for, by a missing value or an empty text. Leaving the field out
    // gives the default sound, as in the first record, and so does a value of the wrong kind such
    // as the number 2 below.
    post(record({{"soundName", text("")}}));
    post(record({{"soundName", text("bell")}}));
    post(record({{"soundName", integer(2)}}));
    const auto held = centre();
    ASSERT_EQ(held.size(), 5u);
    const auto& first = held[0].notification;
    EXPECT_EQ(first.title, "T");
    EXPECT_EQ(first.subtitle, "S");
    EXPECT_EQ(first.informativeText, "I");
    EXPECT_EQ(first.actionButtonTitle, "Reply");
    EXPECT_EQ(first.otherButtonTitle, "Later");
    EXPECT_EQ(first.soundName, platform::defaultSoundName);
    // Fields the record doesn't have stay unset and don't turn into empty texts.
    EXPECT_FALSE(held[1].notification.title);
    EXPECT_FALSE(held[1].notification.subtitle);
    EXPECT_EQ(held[1].notification.informativeText, "D");
    EXPECT_FALSE(held[1].notification.actionButtonTitle);
    EXPECT_FALSE(held[1].notification.soundName);
    EXPECT_FALSE(held[2].notification.soundName);
    EXPECT_EQ(held[3].notification.soundName, "bell");
    EXPECT_EQ(held[4].notification.soundName, platform::defaultSoundName);
    EXPECT_TRUE(logged("\"soundname\" is a number"));
}

TEST_F(NotificationsTest, DeliveryWaitsForItsTime) {
    start();
    // Without a delay in the record, delivery isn't immediate: the notification waits a short
    // time, without an id, until the loop has run.
    post(record({{"title", text("soon")}}));
    post(record({{"title", text("later")}, {"deliveryAfterSec", real(30)}}));
    // Text that isn't a number, a negative number and a list all count as no wait, so these three
    // are delivered at once.
    post(record({{"title", text("now")}, {"deliveryAfterSec", text("nonsense")}}));
    post(record({{"title", text("past")}, {"deliveryAfterSec", integer(-5)}}));
    post(record({{"title", text("odd")}, {"deliveryAfterSec", list({})}}));
    auto held = centre();
    EXPECT_FALSE(held[0].delivered);
    EXPECT_FALSE(held[0].id);
    EXPECT_FALSE(held[1].delivered);
    EXPECT_TRUE(held[2].delivered && held[3].delivered && held[4].delivered);
    // The centre is read anew on each check, because the list in held would never change.
    EXPECT_TRUE(runUntil([&] { return centre()[0].delivered; }, 2));
    EXPECT_FALSE(centre()[1].delivered);
}

TEST_F(NotificationsTest, WaitingNotificationsAreShownAtQuit) {
    start();
    post(record({{"title", text("later")}, {"deliveryAfterSec", real(30)}}));
    // Quitting delivers what still waits, so a notification due in 30 seconds isn't lost. The
    // simulation can still be read afterwards.
    host().terminate();
    EXPECT_TRUE(centre()[0].delivered);
    EXPECT_TRUE(logged("1 notification(s) still waiting"));
}

// A handler field of "Opened" leads to doNotificationOpened. The function logs the record as JSON,
// which lets a test check both that it ran and what it was given.
constexpr const char* kClickScript = R"JS(
function doInit() { return {eventList: []}; }
function doNotificationOpened(record) {
  console.log("clicked " + JSON.stringify(record));
}
)JS";

TEST_F(NotificationsTest, AClickRunsEveryActionInOrderAndHandsTheRecordAsSent) {
    start(kClickScript);
    // Keys are spelled in mixed case on purpose: the actions find "Handler" and "SPOTLIGHT" all
    // the same, while the script gets the keys back as they were sent.
    const Descriptor sent = record({{"Title", text("T")},
                                    {"Handler", text("Opened")},
                                    {"SPOTLIGHT", text("invoices")},
                                    {"launchApp", text("Notes")},
                                    {"openURL", text("https://example.org/")},
                                    {"openFile", text("/tmp/a.txt")},
                                    {"selectFile", text("/tmp/b.txt")},
                                    {"activateApp", text("Fixture")},
                                    {"nothing", missingValue()},
                                    {"count", integer(3)}});
    post(sent);
    simulation().center.activate(deliveredId(), platform::ActivationType::contentsClicked);
    // The actions run in a fixed order that differs from the record's: URL, selecting, opening the
    // file, activating, launching, searching.
    const std::vector<platform::WorkspaceRequest> expected = {
        {"openURL", "https://example.org/", std::nullopt},  {"selectFile", "/tmp/b.txt", std::nullopt},
        {"openFile", "/tmp/a.txt", std::nullopt},           {"activateApplication", "Fixture", std::nullopt},
        {"launchApplication", "Notes", std::nullopt},      {"showSearchResults", "invoices", std::nullopt}};
    EXPECT_EQ(requests(), expected);
    // The record reaches the script whole and in its own order, including fields that no action
    // uses. The missing value becomes null.
    EXPECT_TRUE(logged(R"(clicked {"Title":"T","Handler":"Opened","SPOTLIGHT":"invoices","launchApp":"Notes",)"
                       R"("openURL":"https://example.org/","openFile":"/tmp/a.txt","selectFile":"/tmp/b.txt",)"
                       R"("activateApp":"Fixture","nothing":null,"count":3})"));
    // A click takes the notification out of the centre.
    EXPECT_TRUE(centre().empty());
}

TEST_F(NotificationsTest, TheActionButtonActsAndTheOtherWaysOfClosingDoNot) {
    start(kClickScript);
    // A delay of 0 delivers at once, so the notifications have ids without a call to
    // deliveredId().
    post(record({{"handler", text("Opened")}, {"deliveryAfterSec", integer(0)}}));
    post(record({{"handler", text("Opened")}, {"deliveryAfterSec", integer(0)}}));
    const auto held = centre();
    // Dismissing removes the notification without calling the handler. It comes before the real
    // click because the log keeps its entries: afterwards "clicked" would be there in any case.
    simulation().center.activate(*held[0].id, platform::ActivationType::dismissed);
    EXPECT_FALSE(logged("clicked"));
    EXPECT_EQ(centre().size(), 1u);
    simulation().center.activate(*held[1].id, platform::ActivationType::actionButtonClicked);
    EXPECT_TRUE(logged("clicked"));
    EXPECT_TRUE(centre().empty());
}

TEST_F(NotificationsTest, AGrowlClickActsOnTheRecordAndAClosingForgetsIt) {
    start(kClickScript);
    apply(record({{"notificationPriority", text("Growl")}}));
    post(record({{"handler", text("Opened")}, {"openURL", text("https://a.example/")}}));
    post(record({{"handler", text("Opened")}}));
    const auto shown = growl();
    // False stands for closing without a click. This too has to precede the real click, so that
    // the log is still free of "clicked".
    simulation().growl.click(shown[1].id, false);
    EXPECT_FALSE(logged("clicked"));
    simulation().growl.click(shown[0].id, true);
    EXPECT_TRUE(logged(R"(clicked {"handler":"Opened","openURL":"https://a.example/"})"));
    // Only the clicked record had a URL to open, and its action ran once.
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_TRUE(growl().empty());
}

TEST_F(NotificationsTest, ActivateAppFindsByBundleIdentifierFirstThenByNameOrBundleFileName) {
    start();
    auto app = [](const char* name, const char* identifier, std::int32_t pid, const char* bundle) {
        platform::RunningApplication a;
        a.localizedName = name;
        a.bundleIdentifier = identifier;
        a.processIdentifier = pid;
        // Without a bundle, both path and URL stay unset, so such an application can be found only
        // by identifier or name.
        if (bundle) {
            a.bundlePath = fs::path(bundle);
            a.bundleURL = std::string("file://") + bundle;
        }
        return a;
    };
    // The second application's name is the third one's identifier, so a search for that text shows
    // which of the two is tried first.
    desktop().setRunningApplications({app("Editor", "org.example.editor", 100, "/opt/TextPad.app/"),
                                      app("org.example.viewer", "org.example.x", 101, nullptr),
                                      app("Viewer", "org.example.viewer", 102, nullptr),
                                      app("Bare", "org.example.bare", 103, nullptr)});
    struct Case {
        const char* name;
        std::optional<const char*> target;
    };
    // "org.example.viewer" fits one name and one identifier, and the identifier wins, giving
    // "Viewer". "TextPad" is found through the bundle's file name without ".app", despite the
    // trailing slash in the path. "textpad" fails on its case, and "Bare.app" fails because that
    // application has no bundle.
    const Case cases[] = {{"org.example.viewer", "Viewer"},
                          {"Editor", "Editor"},
                          {"TextPad", "Editor"},
                          {"textpad", std::nullopt},
                          {"Bare.app", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up over the whole loop, so each case is measured against the count before
        // it.
        const std::size_t before = requests().size();
        // The record goes straight to the click handler, with no notification posted. Its key is
        // in lower case here.
        delegate().growlNotificationWasClicked(Value(Dictionary([&] {
            Dictionary d;
            d.set("activateapp", c.name);
            return d;
        }())));
        if (c.target) {
            ASSERT_EQ(requests().size(), before + 1);
            EXPECT_EQ(requests().back().target, *c.target);
        } else {
            EXPECT_EQ(requests().size(), before);
            EXPECT_TRUE(logged(std::string("no running application is named \"") + c.name + "\""));
        }
    }
}

TEST_F(NotificationsTest, ActionFieldsOfTheWrongKindAreSkippedAndTheRestRun) {
    start();
    // The number can't be opened as a URL. It is logged under the key in lower case, and the file
    // is still opened.
    post(record({{"openURL", integer(1)}, {"openFile", text("/tmp/x")}, {"deliveryAfterSec", integer(0)}}));
    simulation().center.activate(*centre()[0].id, platform::ActivationType::contentsClicked);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].request, "openFile");
    EXPECT_TRUE(logged("\"openurl\" is a number, not text; ignored"));
}

}  // namespace
}  // namespace kestrune::testing
