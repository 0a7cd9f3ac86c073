/*
 * Translates between the names scripts use for keys, the numeric key codes and the XKB names of
 * physical keys. The two steps chain: "f5" gives code 96, and 96 gives "FK05", which a keymap can
 * look up. Modifier masks are a separate matter, turned into lists of names through one ordered
 * table. All the tables are constant, so the functions can be called in any order.
 */
#include "Library/input/KeyCodes.h"

#include <array>
#include <utility>

namespace kestrune::keys {

namespace {

using NamedKey = std::pair<std::string_view, std::uint16_t>;

constexpr std::array kNamedKeys = {
    NamedKey{"tab", 48},    NamedKey{"space", 49},   NamedKey{"delete", 51},   NamedKey{"esc", 53},
    NamedKey{"return", 36}, NamedKey{"keypad enter", 76}, NamedKey{"home", 115}, NamedKey{"end", 119},
    NamedKey{"left", 123},  NamedKey{"right", 124},  NamedKey{"up", 126},      NamedKey{"down", 125},
    NamedKey{"pageup", 116}, NamedKey{"pagedown", 121}, NamedKey{"help", 114}, NamedKey{"f1", 122},
    NamedKey{"f2", 120},    NamedKey{"f3", 99},      NamedKey{"f4", 118},      NamedKey{"f5", 96},
    NamedKey{"f6", 97},     NamedKey{"f7", 98},      NamedKey{"f8", 100},      NamedKey{"f9", 101},
    NamedKey{"f10", 109},   NamedKey{"f11", 103},    NamedKey{"f12", 111},     NamedKey{"f13", 105},
    NamedKey{"f14", 107},   NamedKey{"f15", 113},    NamedKey{"f16", 106},     NamedKey{"f17", 64},
    NamedKey{"f18", 79},    NamedKey{"f19", 80},     NamedKey{"-", 27},        NamedKey{"^", 24},
    NamedKey{"\u00a5", 93}, NamedKey{"\\", 93},      NamedKey{"@", 33},        NamedKey{"[", 30},
    NamedKey{";", 41},      NamedKey{":", 39},       NamedKey{"]", 42},        NamedKey{",", 43},
    NamedKey{".", 47},      NamedKey{"/", 44},       NamedKey{"_", 94},
};

// Index: the key code; empty: no key. Codes are the ANSI positions; 10 is the ISO key beside
// the left shift, 114 ("help") is Insert where PC keyboards have it, 71 (keypad clear) NumLock.
constexpr std::array<std::string_view, 127> kXkbKeyNames = {
    "AC01", "AC02", "AC03", "AC04", "AC06", "AC05", "AB01", "AB02",  // 0-7
    "AB03", "AB04", "LSGT", "AB05", "AD01", "AD02", "AD03", "AD04",  // 8-15
    "AD06", "AD05", "AE01", "AE02", "AE03", "AE04", "AE06", "AE05",  // 16-23
    "AE12", "AE09", "AE07", "AE11", "AE08", "AE10", "AD12", "AD09",  // 24-31
    "AD07", "AD11", "AD08", "AD10", "RTRN", "AC09", "AC07", "AC11",  // 32-39
    "AC08", "AC10", "BKSL", "AB08", "AB10", "AB06", "AB07", "AB09",  // 40-47
    "TAB",  "SPCE", "TLDE", "BKSP", "",     "ESC",  "RWIN", "LWIN",  // 48-55
    "LFSH", "CAPS", "LALT", "LCTL", "RTSH", "RALT", "RCTL", "",      // 56-63
    "FK17", "KPDL", "",     "KPMU", "",     "KPAD", "",     "NMLK",  // 64-71
    "VOL+", "VOL-", "MUTE", "KPDV", "KPEN", "",     "KPSU", "FK18",  // 72-79
    "FK19", "KPEQ", "KP0",  "KP1",  "KP2",  "KP3",  "KP4",  "KP5",   // 80-87
    "KP6",  "KP7",  "FK20", "KP8",  "KP9",  "AE13", "AB11", "",      // 88-95
    "FK05", "FK06", "FK07", "FK03", "FK08", "FK09", "HJCV", "FK11",  // 96-103
    "HNGL", "FK13", "FK16", "FK14", "",     "FK10", "COMP", "FK12",  // 104-111
    "",     "FK15", "INS",  "HOME", "PGUP", "DELE", "FK04", "END",   // 112-119
    "FK02", "PGDN", "FK01", "LEFT", "RGHT", "DOWN", "UP",            // 120-126
};

}  // namespace

// The comparison is exact, so "F5" finds nothing. Letters and digits are not in the table either
// and also give nothing.
std::optional<std::uint16_t> namedKeyCode(std::string_view lowercaseName) {
    for (const auto& [name, code] : kNamedKeys)
        if (name == lowercaseName) return code;
    return std::nullopt;
}

// The range test must come before the indexing: noKey (0xFFFF) and lastCharacterKeyCode (128) both
// lie past the table's last index, 126. Gaps inside it, such as 52, are empty strings and give
// nothing too. The view returned points at a literal and stays valid.
std::optional<std::string_view> xkbKeyName(std::uint16_t keyCode) {
    if (keyCode >= kXkbKeyNames.size() || kXkbKeyNames[keyCode].empty()) return std::nullopt;
    return kXkbKeyNames[keyCode];
}

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// order of the entries is the order in which the next function lists names.
const std::vector<ModifierName>& modifierNames() {
    static const std::vector<ModifierName> names = {
        {"command", mask::command}, {"shift", mask::shift}, {"option", mask::option}, {"control", mask::control}};
    return names;
}

std::vector<std::string> modifierNamesOfMask(std::uint32_t modifierMask) {
    std::vector<std::string> names;
    // Walks the table rather than the bits, so the table sets the order: 0x1100 gives "command",
    // "control". Bits without an entry are passed over, and a mask of 0 gives an empty list.
    for (const ModifierName& modifier : modifierNames())
        if (modifierMask & modifier.maskBit) names.emplace_back(modifier.name);
    return names;
}

}  // namespace kestrune::keys
