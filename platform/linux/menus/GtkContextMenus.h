#pragma once
// Context menus at a point, shown by the menu presenter.

#include "platform/api/ContextMenus.h"
#include "platform/linux/common/MenuPresenter.h"

namespace kestrune::platform::linuxdesktop {

class GtkContextMenus : public ContextMenus {
public:
    explicit GtkContextMenus(MenuPresenter& presenter) : presenter_(presenter) {}

    // The presenter shows every menu from a carrier of its own, made for that menu and gone
    // with it; the host's carrier only stands for it and holds nothing.
    std::unique_ptr<CarrierWindow> createCarrierWindow() override;
    void dismissOpenMenu() override { presenter_.dismissOpenMenu(); }
    void popUpContextMenu(std::shared_ptr<Menu> menu, Point location, CarrierWindow& carrier) override;

private:
    MenuPresenter& presenter_;
};

}  // namespace kestrune::platform::linuxdesktop
