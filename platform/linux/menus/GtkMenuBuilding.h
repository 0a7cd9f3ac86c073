#pragma once
// The host's menu model as a GTK menu: titles (styled ones as Pango markup), images at their
// display size, check and mixed states, disabled items, separators and submenus.

#include <functional>
#include <memory>

#include "platform/api/Menu.h"

typedef struct _GtkWidget GtkWidget;

namespace kestrune::platform::linuxdesktop {

// Told which item the user activated; items with a submenu only open it.
using ItemActivated = std::function<void(const std::shared_ptr<MenuItem>&)>;

// A new GtkMenu, not floating: the caller owns the reference and destroys the menu.
GtkWidget* buildGtkMenu(const Menu& menu, const ItemActivated& activated);

}  // namespace kestrune::platform::linuxdesktop
