// How AT-SPI's action names and events read as the host's actions and notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/accessibility/ElementActions.h"
#include "platform/linux/accessibility/NotificationTable.h"

namespace kestrune::platform::linuxdesktop {
namespace {

using Names = std::vector<std::string>;

// Each row hands an object's own action names and two flags to hostActionNames. The host's names
// come first, and an own name that one of them performs is left out, so click goes from {click,
// press, release} while press and release stay, in their order.
TEST(AtspiActionNames, TheHostsNamesComeFirstAndCoverTheOwnNamesTheyPerform) {
    struct Case {
        Names own;
        bool value, window;
        Names listed;
    };
    // value alone adds the increment and decrement pair, window alone adds AXRaise, and an empty
    // own name is not listed.
    const Case cases[] = {
        // GTK 3's button: AXPress is its click; its other own names stay.
        {{"click", "press", "release"}, false, false, {"AXPress", "press", "release"}},
        // activate is AXConfirm, and AXPress only when nothing comes before it.
        {{"activate", "click"}, false, false, {"AXPress", "AXConfirm"}},
        {{"activate"}, false, false, {"AXPress", "AXConfirm"}},
        {{"toggle", "menu"}, false, false, {"AXPress", "AXShowMenu"}},
        {{}, true, false, {"AXIncrement", "AXDecrement"}},
        {{}, false, true, {"AXRaise"}},
        {{"", "expand or contract"}, false, false, {"expand or contract"}},
    };
    for (const Case& c : cases) EXPECT_EQ(hostActionNames(c.own, c.value, c.window), c.listed) << c.own.size();
    // The result is an index into the own names, and position does not decide it: click at 1 is
    // taken for AXPress before activate at 0, and popup before menu below. With no fitting name it
    // is -1.
    EXPECT_EQ(ownActionFor("AXPress", {"activate", "click"}), 1);
    EXPECT_EQ(ownActionFor("AXShowMenu", {"menu", "popup"}), 1);
    EXPECT_EQ(ownActionFor("AXConfirm", {"click"}), -1);
}

TEST(AtspiEventMeaning, EventsReadAsTheirNotifications) {
    struct Case {
        const char* type;
        int detail1;
        bool window;
        Names notifications;
        bool aboutChild;
    };
    // The second field is the event's detail1: focused notifies with 1 and not with 0, while
    // checked notifies with 0 as well.
    const Case cases[] = {
        {"object:state-changed:focused", 1, false, {"AXFocusedUIElementChanged"}, false},
        {"object:state-changed:focused", 0, false, {}, false},
        {"window:activate", 0, true, {"AXFocusedWindowChanged", "AXMainWindowChanged"}, false},
        {"object:children-changed:add", 3, false, {"AXCreated"}, true},
        {"object:children-changed:remove", 3, false, {"AXUIElementDestroyed"}, true},
        {"object:state-changed:defunct", 0, false, {}, false},
        {"object:text-changed:delete", 0, false, {"AXValueChanged"}, false},
        {"object:state-changed:checked", 0, false, {"AXValueChanged"}, false},
        {"object:state-changed:iconified", 1, true, {"AXWindowMiniaturized"}, false},
        {"object:state-changed:iconified", 0, true, {"AXWindowDeminiaturized"}, false},
        // Only windows are miniaturized.
        {"object:state-changed:iconified", 1, false, {}, false},
        {"object:property-change:accessible-description", 0, false, {}, false},
    };
    for (const Case& c : cases) {
        const EventMeaning meaning = meaningOf(c.type, c.detail1, c.window);
        EXPECT_EQ(meaning.notifications, c.notifications) << c.type << " " << c.detail1;
        EXPECT_EQ(meaning.aboutChild, c.aboutChild) << c.type;
    }
    // A name with no counterpart has no listener.
    EXPECT_TRUE(eventTypesFor("AXHelpTagCreated").empty());
    // The listener takes the event type without its :add or :remove ending, so meaningOf has to
    // tell creation from destruction by the full type.
    EXPECT_EQ(eventTypesFor("AXCreated"), Names{"object:children-changed"});
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
