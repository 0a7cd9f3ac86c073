// Hot keys from the settings record on the headless keyboard: what registers, what removes, and
// the handler a press runs.
#include <gtest/gtest.h>

#include "Library/Log.h"
#include "Library/input/KeyCodes.h"
#include "platform/headless/SimulatedInput.h"
#include "support/HostFixture.h"

namespace kestrune::testing {
namespace {

using platform::HotKeyCombination;
namespace mask = keys::mask;

// A flat copy of one hot key, so that whole lists can be compared with ==, including their order.
struct Registered {
    std::string name;
    std::uint16_t keyCode;
    std::uint32_t modifierMask;
    friend bool operator==(const Registered&, const Registered&) = default;
};

// GoogleTest finds this by argument lookup and prints a failed comparison as name, key code and
// mask.
void PrintTo(const Registered& r, std::ostream* out) { *out << r.name << " " << r.keyCode << "/" << r.modifierMask; }

class HotKeysTest : public HostFixture {
protected:
    // The pointer is dereferenced unchecked, so this works only while the fixture's host runs on
    // the headless platform.
    platform::headless::SimulatedInput& input() { return *platform::headless::headlessInput(host().platform()); }
    std::vector<Registered> registered() {
        std::vector<Registered> list;
        for (const auto& hotKey : input().hotKeys())
            list.push_back({hotKey.name, hotKey.combination.keyCode, hotKey.combination.modifierMask});
        return list;
    }
    void apply(const Descriptor& result) { delegate().handleAppleScriptResult(&result); }
};

// A handler is found by the hot key's name after "doHotKey", with the hyphen of "Copy-All" turned
// into an underscore.
const char* const kHandlers = R"JS(
function doInit() { return {}; }
function doHotKeyCopy_All(app, host) {
    Kestrune.send("Debu", "gLog", "Copy-All held " + JSON.stringify(app.modifierKeyList));
}
function doHotKeyx() { Kestrune.send("Debu", "gLog", "x ran"); }
)JS";

// Field names are read in any of the spellings used here, and "keychar" wins over "keycode", so
// "charwins" gets 11 and not 0. Key code 0 is a real key, not an absent one. Nothing is registered
// for the capital "A", for entries without a recognised modifier, without a name or with enable 0,
// or for a key the keyboard lacks. "twice" asks for the combination of "charwins" with its
// modifiers in another order and is refused, whereas the two "x" entries differ in their keys and
// both stay.
TEST_F(HotKeysTest, EntriesRegisterByNameKeyAndModifiersAsTheirKeysSay) {
    startHost(R"JS(
function doInit() {
    return {hotKeyList: [
        {NAME: "tab", KeyChar: "Tab", modifierKeyList: ["Command"]},
        {name: "capital", keychar: "A", modifierkeylist: ["command"]},
        {name: "bare", keychar: "c"},
        {name: "empty", keychar: "c", modifierkeylist: []},
        {name: "others", keychar: "c", modifierkeylist: ["hyper", 7]},
        {name: "charwins", keycode: 0, keychar: "b", modifierkeylist: ["shift", "control"]},
        {name: "zero", keycode: 0, modifierkeylist: ["option"]},
        {keychar: "e", modifierkeylist: ["command"]},
        {name: "gone", enable: 0},
        {name: "fn", keycode: 63, modifierkeylist: ["command"]},
        {name: "twice", keychar: "b", modifierkeylist: ["control", "shift"]},
        {name: "x", keychar: "1", modifierkeylist: ["command", "shift", "option", "control"]},
        {name: "x", keychar: "2", modifierkeylist: ["command"]}
    ]};
}
)JS");
    const std::vector<Registered> expected = {
        {"tab", 48, mask::command},
        {"charwins", 11, mask::shift | mask::control},
        {"zero", 0, mask::option},
        {"x", 18, mask::command | mask::shift | mask::option | mask::control},
        {"x", 19, mask::command},
    };
    EXPECT_EQ(registered(), expected);
    EXPECT_TRUE(logged("hot keys: 'twice' (shift+control+B): already registered as 'charwins'"));
    EXPECT_TRUE(logged("hot keys: 'fn' (command+key code 63): no such key on this keyboard"));
}

// Starts from x on key 0, x on key 1 and y on key 2. Removing "X" matches nothing, and removing
// "x" once takes only the entry on key 0.
TEST_F(HotKeysTest, RemovalTakesTheFirstOfTheNameAndTheRecordRegistersBeforeItRemoves) {
    startHost(kHandlers);
    apply(record({{"hotkeylist", list({record({{"name", text("x")}, {"keychar", text("a")},
                                               {"modifierkeylist", list({text("command")})}}),
                                       record({{"name", text("x")}, {"keychar", text("s")},
                                               {"modifierkeylist", list({text("command")})}}),
                                       record({{"name", text("y")}, {"keychar", text("d")},
                                               {"modifierkeylist", list({text("command")})}})})}}));
    ASSERT_EQ(registered().size(), 3u);
    apply(record({{"removehotkeynamelist", list({text("X"), text("nobody")})}}));
    EXPECT_EQ(registered().size(), 3u) << "names are compared exactly";
    // Registered, then one of that name removed: the first.
    apply(record({{"removehotkeynamelist", list({text("x")})},
                  {"hotkeylist", list({record({{"name", text("z")}, {"keychar", text("f")},
                                               {"modifierkeylist", list({text("control")})}})})}}));
    const std::vector<Registered> afterOne = {
        {"x", 1, mask::command}, {"y", 2, mask::command}, {"z", 3, mask::control}};
    EXPECT_EQ(registered(), afterOne);
    // Disabling frees the name for new keys in the same list.
    apply(record({{"hotkeylist", list({record({{"name", text("y")}, {"enable", integer(0)}}),
                                       record({{"name", text("y")}, {"keychar", text("g")},
                                               {"modifierkeylist", list({text("command")})}})})}}));
    // The disabling entry drops y from key 2, and the entry after it registers y on key 5. As a
    // new registration, y now stands last.
    const std::vector<Registered> replaced = {{"x", 1, mask::command}, {"z", 3, mask::control}, {"y", 5, mask::command}};
    EXPECT_EQ(registered(), replaced);
    // pressKey returns whether a hot key took the press, so the old combination has to answer
    // false.
    EXPECT_FALSE(input().pressKey({2, mask::command})) << "a removed combination runs nothing";
}

// A press must match the modifiers exactly: command alone does not trigger a key registered with
// command and shift. Two registrations of one name lead to the same handler.
TEST_F(HotKeysTest, APressRunsTheHandlerOfItsNameWithItsModifiersHeld) {
    startHost(kHandlers);
    apply(record({{"hotkeylist", list({record({{"name", text("Copy-All")}, {"keychar", text("c")},
                                               {"modifierkeylist", list({text("command"), text("shift")})}}),
                                       record({{"name", text("x")}, {"keychar", text("v")},
                                               {"modifierkeylist", list({text("control")})}}),
                                       record({{"name", text("x")}, {"keychar", text("b")},
                                               {"modifierkeylist", list({text("control")})}})})}}));
    EXPECT_TRUE(input().pressKey({8, mask::command | mask::shift}));
    // The handler logs the modifier list it receives as JSON, which is how the test sees the names
    // passed to it.
    EXPECT_TRUE(logged("Copy-All held [\"command\",\"shift\"]")) << ::testing::PrintToString(logLines());
    EXPECT_FALSE(input().pressKey({8, mask::command})) << "the exact combination only";
    clearLog();
    EXPECT_TRUE(input().pressKey({9, mask::control}));
    EXPECT_TRUE(input().pressKey({11, mask::control}));
    EXPECT_EQ(loggedCount("x ran"), 2u) << "both keys of the name call its handler";
}

// The second and third presses arrive while the first handler is still running. They have to wait
// until it has ended and then run in the order pressed, so "first ends" must come before "second
// ran".
TEST_F(HotKeysTest, APressDuringAHandlerRunsAfterItInOrder) {
    startHost(R"JS(
function doInit() { return {}; }
function doHotKeyfirst() {
    Kestrune.send("Debu", "gLog", "first starts");
    Kestrune.send("Debu", "gLog", "first ends");
}
function doHotKeysecond() { Kestrune.send("Debu", "gLog", "second ran"); }
function doHotKeythird() { Kestrune.send("Debu", "gLog", "third ran"); }
)JS");
    apply(record({{"hotkeylist", list({record({{"name", text("first")}, {"keychar", text("1")},
                                               {"modifierkeylist", list({text("control")})}}),
                                       record({{"name", text("second")}, {"keychar", text("2")},
                                               {"modifierkeylist", list({text("control")})}}),
                                       record({{"name", text("third")}, {"keychar", text("3")},
                                               {"modifierkeylist", list({text("control")})}})})}}));
    // The user presses the other two while the first handler runs (here: as it logs its start).
    platform::SystemLog& systemLog = host().platform().systemLog();
    // Limits the nested presses to one round, whatever else passes through the sink while they are
    // made.
    bool pressed = false;
    // The sink is called in the middle of the handler's own log command, which makes it a way to
    // press keys at that exact moment. It still forwards each line, because the log is what the
    // test reads at the end.
    log::setSink([&](std::string_view line) {
        systemLog.write(line);
        if (!pressed && line.find("first starts") != std::string_view::npos) {
            pressed = true;
            input().pressKey({19, mask::control});
            input().pressKey({20, mask::control});
        }
    });
    input().pressKey({18, mask::control});
    // The previous sink refers to the local flag, so it must be replaced before the test returns.
    // This one needs only the host's log.
    log::setSink([&](std::string_view line) { systemLog.write(line); });
    const std::vector<std::string> expected = {"first starts", "first ends", "second ran", "third ran"};
    std::vector<std::string> seen;
    // Gathers the wanted phrases in the order they were logged and skips other lines. A handler
    // that ran twice would add an extra entry and fail the comparison.
    for (const std::string& line : logLines())
        for (const std::string& wanted : expected)
            if (line.find(wanted) != std::string::npos) seen.push_back(wanted);
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace kestrune::testing
