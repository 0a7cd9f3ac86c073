// Key names and typed characters to key codes, on keymaps compiled from XKB names as the
// headless backend makes them, and the positions behind the codes.
#include <gtest/gtest.h>

#include "Library/input/KeyCodes.h"
#include "platform/common/KeyNameTable.h"
#include "platform/headless/Desktop.h"
#include "platform/headless/SimulatedInput.h"

namespace kestrune::platform::headless {
namespace {

TEST(KeyNames, NamesInAnyCaseThenWhatTheLayoutTypesUnmodifiedTheLastCodeWinning) {
    DesktopChanges changes;
    Desktop desktop(RunningApplication{}, changes);
    SimulatedInput input(desktop);
    struct Case {
        const char* layout;
        const char* text;
        std::uint16_t keyCode;
    };
    const Case cases[] = {
        {"us", "tab", 48},   {"us", "Tab", 48},   {"us", "TAB", 48},  {"us", "keypad enter", 76},
        {"us", "F5", 96},    {"us", "help", 114}, {"us", "a", 0},     {"us", "A", keys::noKey},
        {"us", "k", 40},     {"us", ".", 47},     {"us", "\\", 93},   {"us", "\u00a5", 93},
        {"us", "-", 27},     {"us", "z", 6},      {"us", "\u00f6", keys::noKey},
        // NumLock is a modifier here: without it the keypad types no digits, so "1" is the
        // main row's; the keypad's own characters still land on it.
        {"us", "1", 18},     {"us", "=", 81},     {"us", "*", 67},    {"us", "+", 69},
        {"de", "z", 16},     {"de", "y", 6},      {"de", "\u00f6", 41}, {"de", "tab", 48},
        {"us", "z", 6},      {"us", "nonsense", keys::noKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.text);
        ASSERT_TRUE(input.setLayout(c.layout));
        EXPECT_EQ(input.keyCodeForName(c.text), c.keyCode);
    }
    EXPECT_FALSE(input.setLayout("no-such-layout"));
    EXPECT_EQ(input.keyCodeForName("z"), 6) << "a refused layout leaves the former one";
}

TEST(KeyNames, CodesArePositionsTheKeymapMayLack) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = compileKeymap(context, "us");
    ASSERT_NE(keymap, nullptr);
    KeyNameTable keys(keymap, 0);
    xkb_keymap_unref(keymap);
    EXPECT_EQ(keys.keycodeForKeyCode(0), xkb_keymap_key_by_name(keys.keymap(), "AC01"));
    EXPECT_EQ(keys.keycodeForKeyCode(114), xkb_keymap_key_by_name(keys.keymap(), "INS"));
    EXPECT_FALSE(keys.keycodeForKeyCode(63)) << "fn has no position";
    EXPECT_FALSE(keys.keycodeForKeyCode(200));
    EXPECT_FALSE(keys.keycodeForKeyCode(keys::noKey));
    EXPECT_EQ(keys.keyLabel(2), "D");
    EXPECT_EQ(keys.keyLabel(36), "Return");
    EXPECT_EQ(keys.keyLabel(63), "key code 63");
    xkb_context_unref(context);
}

}  // namespace
}  // namespace kestrune::platform::headless
