#pragma once
// Colours as HTML and CSS write them, normalised to "#rrggbb".

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A CSS colour: a named colour of CSS Color 3 (without regard to case), #rgb, #rgba, #rrggbb,
// #rrggbbaa, or rgb()/rgba() with numbers or percentages, commas or spaces between them. The
// alpha is read and dropped: a run is drawn in one opaque colour. Nothing for any other value
// (transparent, currentColor, hsl(), ...), which leaves the inherited colour in place.
std::optional<std::string> cssColor(std::string_view text);

// The color attribute of <font>: a CSS colour, or six hex digits without the "#", which
// browsers take too.
std::optional<std::string> htmlColorAttribute(std::string_view text);

}  // namespace kestrune
