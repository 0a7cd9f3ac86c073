// What the Linux desktop reads of programs and input, turned into the host's terms: which
// desktop entry a program is, and X's modifier state and buttons as held-key flags.
#include <gtest/gtest.h>

#include <X11/X.h>

#include "platform/api/InputState.h"
#include "platform/linux/common/DesktopEntryMatching.h"
#include "platform/linux/desktop/InputMapping.h"

namespace kestrune::platform::linuxdesktop {
namespace {

// The cases below name entries by their index here, so a new entry belongs at the end. The two
// that run /usr/bin/xterm make the ambiguous case.
const std::vector<EntryFacts> kEntries{
    {"org.gnome.TextEditor.desktop", std::nullopt, "/usr/bin/gnome-text-editor"},
    {"debian-xterm.desktop", "XTerm", "/usr/bin/xterm"},
    {"uxterm.desktop", "UXTerm", "/usr/bin/xterm"},
    {"Firefox.desktop", std::nullopt, "/usr/lib/firefox/firefox"},
    {"org.example.Viewer.desktop", "viewer-main", "/usr/bin/viewer"},
    {"tool.desktop", std::nullopt, "/opt/tool/bin/tool"},
};

// The fields of program are the GTK application id, the window class, the class instance and the
// executable. The first rule that matches wins: the id beats a StartupWMClass, and the executable
// counts only when a single entry runs it, so /usr/bin/xterm with an unknown class gives no entry.
TEST(DesktopEntryMatching, EachRuleInItsTurn) {
    struct Case {
        const char* what;
        ProgramIdentity program;
        std::optional<std::size_t> entry;
    };
    const Case cases[] = {
        {"GTK application id", {"org.gnome.TextEditor", "Gnome-text-editor", "gnome-text-editor", "/x"}, 0},
        {"the id wins over a StartupWMClass match", {"org.gnome.TextEditor", "XTerm", "xterm", std::nullopt}, 0},
        {"StartupWMClass is the class", {std::nullopt, "XTerm", "xterm", "/usr/bin/xterm"}, 1},
        {"StartupWMClass is the instance", {std::nullopt, "Viewer", "viewer-main", std::nullopt}, 4},
        {"entry id equal to the class ignoring case", {std::nullopt, "firefox", "Navigator", std::nullopt}, 3},
        {"the only entry running the executable", {std::nullopt, "Tl", "tl", "/opt/tool/bin/tool"}, 5},
        {"two entries run xterm: neither", {std::nullopt, "Other", "other", "/usr/bin/xterm"}, std::nullopt},
        {"nothing matches", {std::nullopt, "XEyes", "xeyes", "/usr/bin/xeyes"}, std::nullopt},
        {"an unknown GTK id falls through to the class", {"org.none.Thing", "UXTerm", "uxterm", std::nullopt}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(matchDesktopEntry(c.program, kEntries), c.entry) << c.what;
}

TEST(DesktopEntryMatching, TheIdLosesOnlyItsSuffix) {
    EXPECT_EQ(idWithoutSuffix("org.gnome.TextEditor.desktop"), "org.gnome.TextEditor");
    // A name without .desktop comes back unchanged.
    EXPECT_EQ(idWithoutSuffix("plain"), "plain");
}

TEST(InputMapping, ModifiersAsTheRecordsNameThem) {
    EXPECT_EQ(modifierFlagsFromX(0), 0u);
    // X's Mod1 reads as option and Mod4 as command.
    EXPECT_EQ(modifierFlagsFromX(ShiftMask | ControlMask | Mod1Mask | Mod4Mask | LockMask),
              modifier::shift | modifier::control | modifier::option | modifier::command | modifier::capsLock);
    // Num Lock (Mod2) and the others mean nothing to the records; there is never an Fn flag.
    EXPECT_EQ(modifierFlagsFromX(Mod2Mask | Mod3Mask | Mod5Mask | Button1Mask), 0u);
}

TEST(InputMapping, ButtonsInTheRecordsOrderAndTheWheelNever) {
    // X numbers the middle button 2 and the right one 3, while the flags have the right at bit 1
    // and the middle at bit 2, so the two change places.
    EXPECT_EQ(pressedButtonsFromX({1}), 1u << 0);
    EXPECT_EQ(pressedButtonsFromX({3}), 1u << 1);
    EXPECT_EQ(pressedButtonsFromX({2}), 1u << 2);
    EXPECT_EQ(pressedButtonsFromX({4, 5, 6, 7}), 0u);
    // After the wheel's 4 to 7, the number less 5 is the bit: 8 gives bit 3 and 12 gives bit 7.
    // From 13 on, which would be bit 8, nothing is set.
    EXPECT_EQ(pressedButtonsFromX({8}), 1u << 3);
    EXPECT_EQ(pressedButtonsFromX({12}), 1u << 7);
    EXPECT_EQ(pressedButtonsFromX({13, 20}), 0u);
    EXPECT_EQ(pressedButtonsFromX({1, 3, 9}), (1u << 0) | (1u << 1) | (1u << 4));
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
