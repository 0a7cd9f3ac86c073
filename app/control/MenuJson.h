#pragma once
// Menus and images as the control channel's state shows them.

#include <nlohmann/json.hpp>
#include <optional>

#include "Library/image/Image.h"
#include "platform/api/Menu.h"

namespace kestrune {

// null, or {"source", "width", "height"} with the display size.
nlohmann::ordered_json imageJson(const std::optional<Image>& image);
// The items in order: {"title", "tag", "state", "enabled", "styled", "image", "submenu"}, or
// {"separator": true}.
nlohmann::ordered_json menuItemsJson(const platform::Menu& menu);

}  // namespace kestrune
