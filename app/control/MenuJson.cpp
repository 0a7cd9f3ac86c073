/*
 * Builds JSON snapshots of menus and images, calling itself for each submenu so that nesting in
 * the JSON follows the menu's own.
 */
#include "app/control/MenuJson.h"

namespace kestrune {

nlohmann::ordered_json imageJson(const std::optional<Image>& image) {
    if (!image) return nullptr;
    return {{"source", image->source()}, {"width", image->size().width}, {"height", image->size().height}};
}

nlohmann::ordered_json menuItemsJson(const platform::Menu& menu) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : menu.items) {
        // A separator carries only this one key, so readers must test for it before expecting a
        // title.
        if (item->isSeparatorItem()) {
            items.push_back({{"separator", true}});
            continue;
        }
        // An item without a submenu gets null, whereas an empty submenu gives [].
        items.push_back({{"title", item->title},
                         {"tag", item->tag},
                         {"state", static_cast<int>(item->state)},
                         {"enabled", item->enabled},
                         {"styled", item->attributedTitle.has_value()},
                         {"image", imageJson(item->image)},
                         {"submenu", item->submenu ? menuItemsJson(*item->submenu) : nlohmann::ordered_json(nullptr)}});
    }
    return items;
}

}  // namespace kestrune
