/*
 * Connects the input connection's events to the hot keys and answers key-name lookups, with a
 * fallback for when there is no keymap. The event callbacks capture this object, so it has to stay
 * at one address while they are set.
 */
#include "platform/linux/input/X11Input.h"

#include "Library/input/KeyCodes.h"
#include "Library/text/CaseMapping.h"

namespace kestrune::platform::linuxdesktop {

X11Input::X11Input(RunLoop& runLoop, ApplicationActivation activate)
    : hotKeys_(connection_), synthesis_(connection_, runLoop, std::move(activate)) {
    connection_.setEvents({
        [this](xcb_keycode_t key, std::uint16_t state) { hotKeys_.keyPressed(key, state); },
        [this](xcb_keycode_t key) { hotKeys_.keyReleased(key); },
        [this] { hotKeys_.keymapChanged(); },
        [this] { hotKeys_.connectionLost(); },
    });
}

std::uint16_t X11Input::keyCodeForName(const std::string& text) {
    // The table gets the text as written; the fallback looks up a lowercased name and gives noKey
    // when nothing matches.
    if (const KeyNameTable* keys = connection_.keys()) return keys->keyCodeForName(text);
    // Without the keymap the named keys still have their codes; characters have none.
    return keys::namedKeyCode(lowercased(text)).value_or(keys::noKey);
}

}  // namespace kestrune::platform::linuxdesktop
