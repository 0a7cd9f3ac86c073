#pragma once
// The item's menu on the session bus: com.canonical.dbusmenu at /MenuBar, served by
// libdbusmenu-glib's DbusmenuServer (whose client GTK panels use). Choices and closings reach
// the built menu's actions and delegate; a menu replaced while a host shows it is diffed
// against what was exported, so the host's open menu follows.

#include <libdbusmenu-glib/dbusmenu-glib.h>

#include <functional>
#include <memory>

#include "platform/api/Menu.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/tray/MenuOpening.h"
#include "platform/linux/tray/MenuTree.h"

namespace kestrune::platform::linuxdesktop {

class TrayMenuExport {
public:
    // openingChanged runs whenever the host opens the menu or it closes.
    explicit TrayMenuExport(std::function<void()> openingChanged);
    ~TrayMenuExport();
    TrayMenuExport(const TrayMenuExport&) = delete;
    TrayMenuExport& operator=(const TrayMenuExport&) = delete;

    // Exports the menu, or stops exporting it (nullptr).
    void setMenu(std::shared_ptr<Menu> menu);
    const std::shared_ptr<Menu>& menu() const { return menu_; }
    // Whether the host shows the menu now, as far as it said.
    bool isOpen() const { return opening_.isOpen(); }

private:
    void exportAnew();
    // Exports the menu as it is now, diffed against what was exported.
    void refresh();
    void applyDiff(const MenuDiff& diff);
    GObjectRef<DbusmenuMenuitem> buildItem(const MenuNode& node);
    void setProperty(DbusmenuMenuitem* item, const std::string& name, const MenuPropertyValue& value);
    void unwatch(DbusmenuMenuitem* item);
    void hostEvent(std::int32_t id, const char* name);
    void choose(std::int32_t id);
    void markOpened();

    static gboolean onEvent(DbusmenuMenuitem* item, gchar* name, GVariant* value, guint timestamp, gpointer self);
    static gboolean onAboutToShow(DbusmenuMenuitem* item, gpointer self);

    std::function<void()> openingChanged_;
    std::shared_ptr<Menu> menu_;
    GObjectRef<DbusmenuServer> server_;
    GObjectRef<DbusmenuMenuitem> root_;
    MenuNode exported_;
    MenuIds ids_;
    MenuOpening opening_;
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

}  // namespace kestrune::platform::linuxdesktop
