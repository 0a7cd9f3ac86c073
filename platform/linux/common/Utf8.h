#pragma once
// Text on its way into GVariant strings and GTK, which take valid UTF-8 only: a script can hand
// the host anything.

#include <glib.h>

#include <string>
#include <string_view>

namespace kestrune::platform::linuxdesktop {

// The text with every invalid sequence replaced by U+FFFD.
inline std::string validUtf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result = valid;
    g_free(valid);
    return result;
}

}  // namespace kestrune::platform::linuxdesktop
