// Accessibility notifications of a simulated program: setup from the settings, the handlers
// they call, the registrations kept once, dropped with their elements, made for new windows,
// rebuilt on a relaunch and released by a list that no longer names them.
#include <gtest/gtest.h>

#include "UIElementSupport.h"

namespace kestrune::testing {
namespace {

// One handler for each notification, named "do" plus the notification's name. An attribute without
// a value still leaves its separating space: a text field without a title logs "AXTextField typed
// " with a space at the end, and a window without a value logs "AXWindow  Renamed" with two
// spaces.
const char* const kScript = R"JS(
function doInit() { return {}; }
function note(name, app) {
    var element = Kestrune.send("AXEl", "GetV", ["AXRole", "AXValue", "AXTitle"]);
    console.log("got " + name + " from " + app.localizedName + " on " + element.join(" "));
}
function doAXValueChanged(app) { note("AXValueChanged", app); }
function doAXTitleChanged(app) { note("AXTitleChanged", app); }
function doAXFocusedUIElementChanged(app) { note("AXFocusedUIElementChanged", app); }
function doAXWindowMoved(app) { note("AXWindowMoved", app); }
function doAXUIElementDestroyed(app) { console.log("destroyed, seen from " + app.localizedName); }
)JS";

// Finds the text field of a window; the last item need only be part of the role, so "TextField"
// matches AXTextField.
const List kTextField = {"AXWindows", "", "AXRole", "TextField"};

Value setting(std::initializer_list<std::pair<const char*, Value>> fields) { return dict(fields); }
// The settings for one application, or for every application with the name "*".
Value entry(const char* appName, List settings) {
    return dict({{"appName", appName}, {"notificationList", Value(std::move(settings))}});
}

class AccessibilityNotificationsTest : public UIElementTest {
protected:
    // Launches no program, so a test can set its list before or after the Editor starts.
    void SetUp() override { startHost(kScript); }

    // Replaces the whole list; what an earlier call named and this one does not is released.
    void watch(List entries) { delegate().setAXNotificationList(entries); }
    // Turns the loop until the line was logged that often.
    bool heard(const char* line, std::size_t times = 1) {
        // Waits up to five seconds for enough lines, then demands the exact count, so a duplicate
        // already logged fails the test. Counts run from the start of the test, not from the last
        // change.
        return runUntil([&] { return loggedCount(line) >= times; }, 5) && loggedCount(line) == times;
    }
    // Turns the loop long enough for any delivery, then counts.
    std::size_t heardNow(const char* line) {
        // For lines that must not come there is no event to wait for, so the loop simply runs for
        // a fixed time.
        host().platform().runLoop().runFor(0.05);
        return loggedCount(line);
    }
    // The names registered for one application, in the order they are held; none gives an empty
    // list.
    std::vector<std::string> registrations(const char* key = "Editor") {
        std::vector<std::string> names;
        for (const auto& r : delegate().checkSearchFieldDic[key]) names.push_back(r.name);
        return names;
    }
};

// The targets "*" and "AXApplication" both cover every element of the program. The keys are also
// spelled NAME and Target here, to show that their case does not matter.
TEST_F(AccessibilityNotificationsTest, OnTheApplicationEveryElementsNotificationCallsTheHandler) {
    launchEditor();
    watch({entry("Editor", {setting({{"name", "AXValueChanged"}, {"target", "*"}}),
                            setting({{"NAME", "AXFocusedUIElementChanged"}, {"Target", "AXApplication"}}),
                            setting({{"name", "AXWindowMoved"}, {"target", "AXWindow"}})})});
    // Elements are addressed by child indices from the application down: {0, 2} is the text field
    // in the first window, {0, 4} its check box and {0} the window itself.
    change({0, 2}, R"({"AXValue": "typed"})");
    EXPECT_TRUE(heard("got AXValueChanged from Editor on AXTextField typed "));
    change({0, 4}, R"({"AXValue": 1})");
    EXPECT_TRUE(heard("got AXValueChanged from Editor on AXCheckBox 1 "));
    change({0, 2}, R"({"AXFocused": true})");
    // Focusing the focused field again must not notify twice; heard would count two lines and
    // fail.
    change({0, 2}, R"({"AXFocused": true})");
    EXPECT_TRUE(heard("got AXFocusedUIElementChanged from Editor on AXTextField typed ")) << "a repeat is one";
    EXPECT_EQ(uiState()["notification"], "<AXTextField>");
    // Changes title and position at once: the title has no setting, and the move has one whose
    // target registers nothing.
    change({0}, R"({"AXTitle": "Renamed", "AXPosition": {"x": 1, "y": 2}})");
    EXPECT_EQ(heardNow("AXTitleChanged"), 0u) << "not watched";
    EXPECT_EQ(heardNow("got AXWindowMoved"), 0u) << "a target other than * or AXApplication registers nothing";
}

// Both settings find the same text field, one by its role and one by a value containing "hel", and
// the list is set twice. Of these four chances only one registration may remain.
TEST_F(AccessibilityNotificationsTest, ATargetListRegistersOnWhatItFindsAndOnlyOnce) {
    launchEditor();
    const List settings = {setting({{"name", "AXValueChanged"}, {"targetList", Value(kTextField)}}),
                           setting({{"name", "AXValueChanged"}, {"targetlist", List{"AXWindows", "", "AXValue", "hel"}}})};
    watch({entry("Editor", settings)});
    watch({entry("Editor", settings)});
    EXPECT_EQ(registrations(), std::vector<std::string>{"AXValueChanged"});
    // The check box changes first, so a wrong registration would log its line before the expected
    // one and raise the count to 2.
    change({0, 4}, R"({"AXValue": 1})");
    change({0, 2}, R"({"AXValue": "typed"})");
    EXPECT_TRUE(heard("got AXValueChanged from Editor on AXTextField typed "));
    EXPECT_EQ(heardNow("got AXValueChanged"), 1u) << "the check box is not watched";
}

// A setting with enable 0 is still registered if it stands under "*", but not under a named
// application. An entry that is switched off as a whole adds nothing either, so only
// AXTitleChanged is left.
TEST_F(AccessibilityNotificationsTest, SwitchedOffSettingsCountUnderEveryApplicationOnly) {
    launchEditor();
    watch({entry("*", {setting({{"name", "AXTitleChanged"}, {"target", "*"}, {"enable", n(0)}})}),
           entry("Editor", {setting({{"name", "AXValueChanged"}, {"target", "*"}, {"enable", Value::boolean(false)}})}),
           dict({{"appname", "Editor"}, {"enable", n(0)}, {"notificationlist", List{}}})});
    EXPECT_EQ(registrations(), std::vector<std::string>{"AXTitleChanged"});
    change({0}, R"({"AXTitle": "Renamed"})");
    change({0, 2}, R"({"AXValue": "typed"})");
    EXPECT_TRUE(heard("got AXTitleChanged from Editor on AXWindow  Renamed"));
    EXPECT_EQ(heardNow("got AXValueChanged"), 0u);
}

// A path that begins with CreatedWindow registers nothing on the windows already open; it is
// applied to each window as it appears.
TEST_F(AccessibilityNotificationsTest, CreatedWindowPathsApplyToWindowsOpenedLater) {
    launchEditor();
    watch({entry("Editor", {setting({{"name", "AXValueChanged"}, {"targetlist", List{"CreatedWindow", "", "AXRole", "Field"}}})})});
    EXPECT_TRUE(registrations().empty());
    std::string error;
    auto window = simulatedElementFromJson(nlohmann::ordered_json::parse(R"({"role": "AXWindow", "children": [
        {"role": "AXTextField", "attributes": {"AXValue": "new"}}]})"), error);
    // The empty path adds the window to the application itself. It gets index 2, so its text field
    // is {2, 0} below.
    ASSERT_TRUE(simulation().add(kEditorProcess, {}, std::move(*window), error)) << error;
    // The registration follows the new window only once the loop has turned, so a change made
    // before this wait could be missed.
    ASSERT_TRUE(runUntil([&] { return registrations().size() == 1; }, 5));
    // The field in the old window changes first and must stay silent, which the final count of 1
    // confirms.
    change({0, 2}, R"({"AXValue": "old window"})");
    change({2, 0}, R"({"AXValue": "new window"})");
    EXPECT_TRUE(heard("got AXValueChanged from Editor on AXTextField new window "));
    EXPECT_EQ(heardNow("got AXValueChanged"), 1u);
}

// The handler for a destroyed element logs only the application, as the element can no longer be
// asked for its attributes.
TEST_F(AccessibilityNotificationsTest, ADestroyedElementLosesItsRegistrations) {
    launchEditor();
    watch({entry("Editor", {setting({{"name", "AXValueChanged"}, {"targetlist", Value(kTextField)}}),
                            setting({{"name", "AXUIElementDestroyed"}, {"targetlist", Value(kTextField)}})})});
    EXPECT_EQ(registrations().size(), 2u);
    std::string error;
    ASSERT_TRUE(simulation().remove(kEditorProcess, {0, 2}, error)) << error;
    EXPECT_TRUE(heard("destroyed, seen from Editor"));
    // The handler's line does not prove that the registrations are gone, so their removal gets its
    // own wait. Both must go, AXValueChanged as well.
    EXPECT_TRUE(runUntil([&] { return registrations().empty(); }, 5));
}

// The list is set before the program runs, so nothing can be registered until the launch.
TEST_F(AccessibilityNotificationsTest, ALaunchSetsTheApplicationUpAndARelaunchRebuildsIt) {
    watch({entry("Editor", {setting({{"name", "AXValueChanged"}, {"targetlist", Value(kTextField)}})})});
    EXPECT_TRUE(delegate().observerDic.empty()) << "not running yet";
    launchEditor();
    change({0, 2}, R"({"AXValue": "first run"})");
    EXPECT_TRUE(heard("got AXValueChanged from Editor on AXTextField first run "));
    std::string error;
    ASSERT_TRUE(simulation().quit(kEditorProcess, error)) << error;
    // Waits until the first run's registrations are gone; otherwise they could pass for those of
    // the second run.
    ASSERT_TRUE(runUntil([&] { return registrations().empty(); }, 5));
    launchEditor(kEditorTree, 4400);
    // The second run has process number 4400, so the change names that process itself.
    ASSERT_TRUE(simulation().change(4400, {0, 2}, {{"AXValue", {std::string("second run")}}}, error)) << error;
    EXPECT_TRUE(heard("got AXValueChanged from Editor on AXTextField second run "));
}

// First a list that drops one notification of the Editor, then one that drops the Editor
// altogether.
TEST_F(AccessibilityNotificationsTest, ANewListReleasesWhatItNoLongerNames) {
    launchEditor();
    watch({entry("Editor", {setting({{"name", "AXValueChanged"}, {"target", "*"}}),
                            setting({{"name", "AXTitleChanged"}, {"target", "*"}})})});
    watch({entry("Editor", {setting({{"name", "AXTitleChanged"}, {"target", "*"}})})});
    EXPECT_EQ(registrations(), std::vector<std::string>{"AXTitleChanged"});
    // The value changes before the title, so once the title's line is there, a value notification
    // still registered would have had its turn.
    change({0, 2}, R"({"AXValue": "typed"})");
    change({0}, R"({"AXTitle": "Renamed"})");
    EXPECT_TRUE(heard("got AXTitleChanged from Editor on AXWindow  Renamed"));
    EXPECT_EQ(heardNow("got AXValueChanged"), 0u);

    watch({entry("Other", {setting({{"name", "AXTitleChanged"}, {"target", "*"}})})});
    // With its last entry gone, the application disappears from both tables instead of staying
    // there with an empty list.
    EXPECT_FALSE(delegate().observerDic.contains("Editor"));
    EXPECT_FALSE(delegate().checkSearchFieldDic.contains("Editor"));
    change({0}, R"({"AXTitle": "Again"})");
    // The one line is the "Renamed" from above; a delivery for "Again" would make it two.
    EXPECT_EQ(heardNow("got AXTitleChanged"), 1u);
}

TEST_F(AccessibilityNotificationsTest, NotificationsWaitForTheRunningHandlerAndKeepTheirOrder) {
    launchEditor();
    watch({entry("Editor", {setting({{"name", "AXValueChanged"}, {"target", "*"}})})});
    {
        // As while a handler runs: its commands turn the loop, and deliveries must wait.
        ++delegate().script.handlerCallDepth;
        change({0, 2}, R"({"AXValue": "one"})");
        change({0, 4}, R"({"AXValue": 1})");
        // The loop turns here, yet nothing may be logged: while the depth is above zero, both
        // notifications collect in pending.
        host().platform().runLoop().runFor(0.05);
        EXPECT_EQ(loggedCount("got AXValueChanged"), 0u);
        EXPECT_EQ(delegate().axNotificationDelivery.pending.size(), 2u);
        --delegate().script.handlerCallDepth;
    }
    // Lowering the counter delivers nothing by itself; this call empties the queue, and the lines
    // are there as soon as it returns.
    delegate().runPendingAXNotifications();
    // A count would not show the order, so the lines are collected as logged: the text field's
    // change was made first and must come first.
    std::vector<std::string> heardLines;
    for (const std::string& line : logLines())
        if (line.find("got AXValueChanged") != std::string::npos) heardLines.push_back(line);
    ASSERT_EQ(heardLines.size(), 2u);
    EXPECT_NE(heardLines[0].find("AXTextField one"), std::string::npos);
    EXPECT_NE(heardLines[1].find("AXCheckBox 1"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::testing
