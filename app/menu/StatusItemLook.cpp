// The menu-bar item's styled title and images.
// Until it is built, each operation says so in the log and changes nothing.
#include "Library/Log.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

void TarnwickAppDelegate::setMenuBarItemHTMLTitle(const std::string&, const Value*, const Value*) {
    log::write("menu-bar item styled title: not built yet");
}

void TarnwickAppDelegate::setMenuBarItemImage(const std::string&, const Value*) {
    log::write("menu-bar item image: not built yet");
}

void TarnwickAppDelegate::setMenuBarItemAlternateImage(const std::string&, const Value*) {
    log::write("menu-bar item image: not built yet");
}

}  // namespace kestrune
