#pragma once
// Where a context menu opens: its position values, as the menu's directives gave them, read
// against the screen under the pointer. Global coordinates (origin top-left, y down).

#include <string>

#include "platform/api/Geometry.h"

namespace kestrune::menu {

// "center" is 40 % of the width (not half) and half the height; "left"/"top" and
// "right"/"bottom" are 16 points inside the edges; "cursor", "mouse" and the empty text are the
// pointer; any other text is an offset from the screen's left or top edge (0 when it does not
// start with a number, or is beyond any finite offset). Values compare exactly, so "Center" is an
// offset of 0.
platform::Point contextMenuLocation(const std::string& x, const std::string& y, platform::Point pointer,
                                    const platform::Rect& screen);

}  // namespace kestrune::menu
