#pragma once
// The menu model the host builds and every backend shows as it stands: the headless desktop keeps
// it for the control channel, the Linux desktop renders it as a tray menu or a GTK menu.
// Menus are shared: one built menu may be cached and be the menu-bar item's menu at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Library/image/Image.h"
#include "Library/text/StyledText.h"

namespace kestrune::platform {

class Menu;

enum class MenuItemState : std::int8_t { mixed = -1, off = 0, on = 1 };

class MenuItem {
public:
    static std::shared_ptr<MenuItem> separatorItem();
    explicit MenuItem(std::string title = {}) : title(std::move(title)) {}

    bool isSeparatorItem() const { return separator_; }

    std::string title;                       // what a choice reports
    std::optional<StyledText> attributedTitle;  // what is shown instead of the title, when set
    std::int32_t tag = 0;
    MenuItemState state = MenuItemState::off;
    bool enabled = true;
    std::optional<Image> image;  // shown at its display size
    std::shared_ptr<Menu> submenu;
    // Sent when the item is chosen, after its menu has closed; none makes a choice do nothing.
    std::function<void(MenuItem&)> action;

private:
    bool separator_ = false;
};

class Menu {
public:
    std::string title;
    // Off: items stay as enabled as their flag says, whatever their action.
    bool autoenablesItems = true;
    std::vector<std::shared_ptr<MenuItem>> items;
    // The delegate's closing call, made when this menu closes as the root of what was shown;
    // a submenu's is never made.
    std::function<void(Menu&)> didClose;

    MenuItem& addItem(std::shared_ptr<MenuItem> item) { return *items.emplace_back(std::move(item)); }
    std::size_t numberOfItems() const { return items.size(); }
};

}  // namespace kestrune::platform
