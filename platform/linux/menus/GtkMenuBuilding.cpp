/*
 * Turns a menu model into a tree of GTK widgets: buildMenu() and itemWidget() call each other to
 * descend through submenus, and the result is a snapshot that does not follow later changes to the
 * model. Each plain item carries its own copy of the callback, which runs with that item when it
 * is chosen.
 */
#include "platform/linux/menus/GtkMenuBuilding.h"

#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "Library/Log.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/PangoMarkup.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// Owned by the signal connection and freed with it. Sharing the item keeps it alive even if the
// model drops it while the menu is open.
struct Activation {
    ItemActivated activated;
    std::shared_ptr<MenuItem> item;
};

GObjectRef<GdkPixbuf> pixbufAtDisplaySize(const Image& image) {
    // Rounded to whole pixels and at least 1, so a width of 0.4 gives 1 rather than 0.
    const int width = std::max(1, int(std::lround(image.size().width)));
    const int height = std::max(1, int(std::lround(image.size().height)));
    auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    gdk_pixbuf_loader_set_size(loader.get(), width, height);
    GErrorHolder error;
    const auto* bytes = reinterpret_cast<const guchar*>(image.encoded().data());
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes, image.encoded().size(), error.out());
    // A loader must be closed even after a failed write. The error is then not passed again, so
    // the first one stays intact for the log.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
    if (!written || !closed) {
        log::write("Menus: cannot draw the image " + image.source() + " (" + error.message() + ")");
        return {};
    }
    // The pixbuf belongs to the loader, so it needs a reference of its own to outlive it.
    return GObjectRef<GdkPixbuf>::retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

GtkWidget* titleLabel(const MenuItem& item) {
    GtkWidget* label = gtk_label_new(nullptr);
    if (item.attributedTitle)
        gtk_label_set_markup(GTK_LABEL(label), pangoMarkup(*item.attributedTitle).c_str());
    else
        gtk_label_set_text(GTK_LABEL(label), item.title.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    return label;
}

GtkWidget* itemContent(const MenuItem& item) {
    GtkWidget* label = titleLabel(item);
    if (!item.image) return label;
    const auto pixbuf = pixbufAtDisplaySize(*item.image);
    // An image that cannot be decoded costs only the picture; the item still shows its title.
    if (!pixbuf) return label;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    return box;
}

void onActivate(GtkMenuItem*, gpointer data) {
    const auto* activation = static_cast<const Activation*>(data);
    // The handler may rebuild menus; keep what it needs.
    const Activation copy = *activation;
    copy.activated(copy.item);
}

GtkWidget* buildMenu(const Menu& menu, const ItemActivated& activated);

GtkWidget* itemWidget(const std::shared_ptr<MenuItem>& item, const ItemActivated& activated) {
    if (item->isSeparatorItem()) return gtk_separator_menu_item_new();
    GtkWidget* widget;
    if (item->state == MenuItemState::off) {
        widget = gtk_menu_item_new();
    } else {
        widget = gtk_check_menu_item_new();
        // Setting the active state emits "activate" itself, so the handler is connected only
        // further down; otherwise building a checked item would run its action.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->state == MenuItemState::on);
        gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(widget), item->state == MenuItemState::mixed);
    }
    gtk_container_add(GTK_CONTAINER(widget), itemContent(*item));
    gtk_widget_set_sensitive(widget, item->enabled);
    // An item that opens a submenu gets no handler, so choosing it reports nothing.
    if (item->submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), buildMenu(*item->submenu, activated));
    } else {
        g_signal_connect_data(widget, "activate", G_CALLBACK(onActivate), new Activation{activated, item},
                              +[](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags(0));
    }
    return widget;
}

GtkWidget* buildMenu(const Menu& menu, const ItemActivated& activated) {
    GtkWidget* gtkMenu = gtk_menu_new();
    for (const auto& item : menu.items) gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), itemWidget(item, activated));
    return gtkMenu;
}

}  // namespace

GtkWidget* buildGtkMenu(const Menu& menu, const ItemActivated& activated) {
    GtkWidget* gtkMenu = buildMenu(menu, activated);
    // Turns the floating reference into one the caller owns and must release.
    g_object_ref_sink(gtkMenu);
    gtk_widget_show_all(gtkMenu);
    return gtkMenu;
}

}  // namespace kestrune::platform::linuxdesktop
