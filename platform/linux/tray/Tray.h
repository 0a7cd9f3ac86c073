#pragma once
// The desktop's status bar: the host's one status item as a StatusNotifierItem on the session
// bus, its menu served over com.canonical.dbusmenu, and its look kept for the control channel.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/api/ObservedDesktop.h"
#include "platform/api/StatusBar.h"
#include "platform/linux/common/MenuPresenter.h"

namespace kestrune::platform::linuxdesktop {

struct TrayContext {
    GDBusConnection* sessionBus;  // null: no item on any panel, `state` still shows it
    std::string bundleIdentifier;
    std::string bundleName;
    MenuPresenter& menus;
};

class Tray : public StatusBar {
public:
    explicit Tray(TrayContext context);
    ~Tray() override;

    std::unique_ptr<StatusItem> statusItemWithLength(double length) override;
    // For the control channel's state.
    std::optional<StatusItemLook> statusItem() const;
    // The item's menu while the panel has it open.
    std::optional<OpenMenu> openMenu() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrune::platform::linuxdesktop
