// "Post" "KeyE", "Move" and "Clck" on the headless desktop, which records what was posted.
#include <gtest/gtest.h>

#include "platform/api/InputState.h"
#include "platform/headless/SimulatedInput.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

using platform::MouseButton;
using platform::PostedInput;
using Event = PostedInput::Event;

class KeyAndMouseEventsTest : public HostFixture {
protected:
    // The script has only doInit, so the events found later come from what the tests send. The
    // table tests call this again for each case.
    void SetUp() override { startHost("function doInit() { return {}; }"); }
    // Reads the record of the current host's platform, in the order of posting, and so needs a
    // started host.
    std::vector<PostedInput> posted() { return platform::headless::headlessInput(host().platform())->postedInput(); }
    // Key events as signed codes: down positive, up negative (0, the "a" key, both ways).
    std::vector<int> keys() {
        // Whatever is not a key press counts as a release, so this fits only tests that post key
        // events and nothing else.
        std::vector<int> strokes;
        for (const PostedInput& input : posted())
            strokes.push_back(input.event == Event::keyDown ? int(input.keyCode) : -int(input.keyCode));
        return strokes;
    }
};

TEST_F(KeyAndMouseEventsTest, AKeyGoesDownAndUpInsideItsModifiersInTheirFixedOrder) {
    struct Case {
        const char* name;
        Descriptor record;
        std::vector<int> strokes;
    };
    // The codes are 55 for command, 56 for shift, 59 for control and 58 for option. In "the fixed
    // order" the list names option first, yet 55, 56, 59, 58 go down, then key 40 goes down and
    // up, and the modifiers are released in that same order, not in reverse. A key name that is
    // not known still lets the modifiers go down and up. With both labels present, the keychar "a"
    // (code 0) wins over keycode 40.
    const Case cases[] = {
        {"command-return", record({{"keychar", text("return")}, {"modifierkeylist", list({text("command")})}}),
         {55, 36, -36, -55}},
        {"names are exact: Command holds nothing",
         record({{"keychar", text("return")}, {"modifierkeylist", list({text("Command")})}}), {36, -36}},
        {"modifiers alone", record({{"modifierkeylist", list({text("shift")})}}), {56, -56}},
        {"a key name that names nothing", record({{"keychar", text("nothing")}, {"modifierkeylist", list({text("control")})}}),
         {59, -59}},
        {"the fixed order", record({{"keycode", integer(40)},
                                    {"modifierkeylist", list({text("option"), text("control"), text("shift"), text("command")})}}),
         {55, 56, 59, 58, 40, -40, -55, -56, -59, -58}},
        {"keychar decides, labels in any case", record({{"KeyCode", integer(40)}, {"KEYCHAR", text("a")}}), {0, 0}},
        {"no key, no modifier", record({{"keycode", integer(65535)}}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host per case keeps the strokes of earlier cases out of the list that is compared.
        SetUp();
        send("Post", "KeyE", c.record);
        EXPECT_EQ(keys(), c.strokes);
        for (const PostedInput& input : posted()) EXPECT_FALSE(input.target) << "the system's";
    }
}

TEST_F(KeyAndMouseEventsTest, KeysForAnApplicationGoToItOnlyWhileItRuns) {
    const Descriptor forEditor = record({{"app", text("Editor")}, {"keychar", text("k")}});
    // The same record is sent before and after the application is added, so the running
    // application is the only difference between no event and two.
    send("Post", "KeyE", forEditor);
    EXPECT_TRUE(posted().empty()) << "not running: nothing at all";
    platform::RunningApplication editor;
    editor.localizedName = "Editor";
    editor.bundleIdentifier = "org.example.editor";
    editor.processIdentifier = 4242;
    desktop().addRunningApplication(editor);
    send("Post", "KeyE", forEditor);
    send("Post", "KeyE", record({{"app", text("org.example.editor")}, {"keycode", integer(1)}}));
    send("Post", "KeyE", record({{"app", text("")}, {"keycode", integer(2)}}));
    // Three requests give a press and a release each: events 0 and 1 were addressed by localized
    // name, 2 and 3 by bundle identifier, and 4 and 5 to the system.
    const auto events = posted();
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(events[i].target, 4242);
    EXPECT_FALSE(events[4].target) << "an empty name is the system";
}

TEST_F(KeyAndMouseEventsTest, TheMouseMovesToTwoNumbersOnly) {
    // Of the three requests only two may post an event, as a list of three numbers is ignored.
    // Text is read as a number, "7" as 7, and text that is no number counts as 0, so the last
    // request moves to (7, 0).
    send("Post", "Move", list({integer(5), real(6.5)}));
    send("Post", "Move", list({integer(1), integer(2), integer(3)}));
    send("Post", "Move", list({text("7"), text("x")}));
    const auto events = posted();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, Event::mouseMoved);
    EXPECT_EQ(events[0].global, (platform::Point{5, 6.5}));
    EXPECT_EQ(events[1].global, (platform::Point{7, 0}));
    // The simulated pointer follows, in framework coordinates on the 900-point-high screen.
    EXPECT_EQ(desktop().pointerLocation(), (platform::Point{7, 900}));
}

TEST_F(KeyAndMouseEventsTest, AClickIsOnePressAndReleaseWithTheRecordsButtonCountAndFlags) {
    struct Case {
        const char* name;
        Descriptor record;
        MouseButton button;
        std::int64_t clickState;
        std::uint64_t flags;
    };
    // Labels and modifier names are taken in any case, but a button name must match exactly, so
    // "Right" falls back to the left button. The modifiers arrive as one text, joined by "-" or
    // "+", unlike the list that "KeyE" takes. A press time of -1 or 0 still gives a full click.
    const Case cases[] = {
        {"defaults", record({{"x", integer(10)}, {"y", integer(20)}}), MouseButton::left, 1, 0},
        {"Right is no button name", record({{"x", integer(10)}, {"y", integer(20)}, {"button", text("Right")}}),
         MouseButton::left, 1, 0},
        {"right", record({{"x", integer(10)}, {"y", integer(20)}, {"button", text("right")}}), MouseButton::right, 1, 0},
        {"middle, double, held modifiers",
         record({{"x", integer(10)}, {"y", integer(20)}, {"button", text("middle")}, {"clickcount", integer(2)},
                 {"modifierkeys", text("Command-Shift")}, {"presssec", real(-1)}}),
         MouseButton::middle, 2, platform::modifier::command | platform::modifier::shift},
        {"labels in any case, numbers as text",
         record({{"X", text("10")}, {"Y", text("20")}, {"ModifierKeys", text("option+control")}, {"PressSec", text("0")}}),
         MouseButton::left, 1, platform::modifier::option | platform::modifier::control},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of two events below holds only because each case starts with a new host.
        SetUp();
        send("Post", "Clck", c.record);
        const auto events = posted();
        // A double click is also a single press and release. The 2 appears as the click state of
        // the event and does not repeat the pair.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].event, Event::mouseDown);
        EXPECT_EQ(events[0].button, c.button);
        EXPECT_EQ(events[0].global, (platform::Point{10, 20}));
        EXPECT_EQ(events[0].clickState, c.clickState);
        EXPECT_EQ(events[0].flags, c.flags);
        EXPECT_EQ(events[1].event, Event::mouseUp);
        EXPECT_EQ(events[1].button, c.button);
        EXPECT_EQ(events[1].flags, 0u) << "the release carries no flags";
    }
}

}  // namespace
}  // namespace kestrune::testing
