#pragma once
// Styled text as Pango markup, for everything the desktop backend draws with Pango: the tray
// item's title and the titles of GTK menus.

#include <string>

#include "Library/text/StyledText.h"

namespace kestrune::platform::linuxdesktop {

// Every run in a span of its style; the text escaped. Links show as underlined text: nothing
// a tray or menu draws can follow them.
std::string pangoMarkup(const StyledText& text);

}  // namespace kestrune::platform::linuxdesktop
