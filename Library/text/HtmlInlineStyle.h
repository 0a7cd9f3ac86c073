#pragma once
// The declarations of a style="" attribute that styled text can show.

#include <optional>
#include <string>
#include <string_view>

#include "Library/text/StyledText.h"

namespace kestrune {

// Applies color, font-size, font-family, font-weight, font-style and text-decoration(-line) to
// the inherited style. Other properties, and values that cannot be read, leave it as it is; as in
// a browser, text-decoration only adds lines, so "none" keeps those of enclosing elements.
void applyInlineStyle(std::string_view declarations, TextStyle& style);

// The first family of a font-family list (or of <font face=>), its quotes removed.
std::optional<std::string> firstFontFamily(std::string_view families);

}  // namespace kestrune
