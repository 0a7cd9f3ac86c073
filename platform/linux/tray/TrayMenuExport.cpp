/*
 * Serves a menu to the panel through libdbusmenu and carries the panel's choices back. setMenu()
 * builds the tree and the server the first time; after that refresh() compares the menu with
 * exported_, the tree last put on the bus, and applies the difference. Events name items by id,
 * and choose() looks the id up in exported_. Menu callbacks run through runSoon(), outside the
 * library's signal handler, while openingChanged_ is called directly.
 */
#include "platform/linux/tray/TrayMenuExport.h"

#include <string>

#include "Library/Log.h"
#include "platform/linux/common/Utf8.h"
#include "platform/linux/tray/Deferred.h"
#include "platform/linux/tray/ItemProperties.h"
#include "platform/linux/tray/TrayPixmaps.h"

namespace kestrune::platform::linuxdesktop {

namespace {

GVariant* variantOf(const MenuPropertyValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return g_variant_new_string(validUtf8(*text).c_str());
    if (const auto* number = std::get_if<std::int32_t>(&value)) return g_variant_new_int32(*number);
    if (const auto* flag = std::get_if<bool>(&value)) return g_variant_new_boolean(*flag);
    const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// Walking the list: dbusmenu_menuitem_child_find (libdbusmenu 16.04) does not find them here.
DbusmenuMenuitem* childWithId(DbusmenuMenuitem* parent, std::int32_t id) {
    for (GList* child = dbusmenu_menuitem_get_children(parent); child; child = child->next)
        if (dbusmenu_menuitem_get_id(DBUSMENU_MENUITEM(child->data)) == id) return DBUSMENU_MENUITEM(child->data);
    return nullptr;
}

void callDidClose(const std::shared_ptr<Menu>& menu) {
    if (menu && menu->didClose) std::function<void(Menu&)>(menu->didClose)(*menu);
}

}  // namespace

TrayMenuExport::TrayMenuExport(std::function<void()> openingChanged) : openingChanged_(std::move(openingChanged)) {}

TrayMenuExport::~TrayMenuExport() {
    // The handlers carry `this` as a raw pointer, so they must be disconnected before it goes, in
    // case something else still holds the items.
    if (root_) unwatch(root_.get());
}

void TrayMenuExport::setMenu(std::shared_ptr<Menu> menu) {
    if (!menu) {
        if (root_) unwatch(root_.get());
        server_.reset();
        root_.reset();
        menu_.reset();
        exported_ = {};
        // The state is reset before the callback runs, so the callback already sees the menu as
        // closed.
        if (std::exchange(opening_, {}).isOpen() && openingChanged_) openingChanged_();
        return;
    }
    menu_ = std::move(menu);
    if (server_)
        refresh();
    else
        exportAnew();
}

void TrayMenuExport::refresh() {
    if (!server_ || !menu_) return;
    MenuNode next = menuTree(*menu_, pngAtDisplaySize);
    // The diff is made against what the panel has, so exported_ moves on once the changes are
    // applied.
    applyDiff(diffMenuTrees(exported_, next, ids_));
    exported_ = std::move(next);
}

void TrayMenuExport::exportAnew() {
    exported_ = menuTree(*menu_, pngAtDisplaySize);
    ids_ = {};
    // The children are numbered and the root is left out, as the handlers take id 0 for the root.
    // This comes before buildItem(), since an item's id is set when it is made.
    for (auto& child : exported_.children) ids_.assign(child);
    root_ = buildItem(exported_);
    server_ = GObjectRef<DbusmenuServer>::adopt(dbusmenu_server_new(itemMenuPath));
    dbusmenu_server_set_root(server_.get(), root_.get());
}

GObjectRef<DbusmenuMenuitem> TrayMenuExport::buildItem(const MenuNode& node) {
    auto item = GObjectRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new_with_id(node.id));
    for (const auto& [name, value] : node.properties) setProperty(item.get(), name, value);
    for (const auto& child : node.children) dbusmenu_menuitem_child_append(item.get(), buildItem(child).get());
    g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_EVENT, G_CALLBACK(onEvent), this);
    if (node.id == 0 || node.kind == MenuNodeKind::submenu)
        g_signal_connect(item.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(onAboutToShow), this);
    return item;
}

void TrayMenuExport::setProperty(DbusmenuMenuitem* item, const std::string& name, const MenuPropertyValue& value) {
    dbusmenu_menuitem_property_set_variant(item, name.c_str(), variantOf(value));
}

// Goes through the whole subtree and disconnects the handlers registered with this object, leaving
// others alone.
void TrayMenuExport::unwatch(DbusmenuMenuitem* item) {
    g_signal_handlers_disconnect_by_data(item, this);
    for (GList* child = dbusmenu_menuitem_get_children(item); child; child = child->next)
        unwatch(DBUSMENU_MENUITEM(child->data));
}

void TrayMenuExport::applyDiff(const MenuDiff& diff) {
    for (const auto& update : diff.properties) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_find_id(root_.get(), update.id);
        if (!item) continue;
        for (const auto& name : update.removed) dbusmenu_menuitem_property_remove(item, name.c_str());
        for (const auto& [name, value] : update.set) setProperty(item, name, value);
    }
    for (const auto& structure : diff.structure) {
        DbusmenuMenuitem* parent = dbusmenu_menuitem_find_id(root_.get(), structure.parentId);
        if (!parent) continue;
        // Removals go first, so positions count in the list without them: from 5, 6, 7, removing 5
        // and adding 8 at position 2 gives 6, 7, 8. Adding first would give 6, 8, 7.
        for (const std::int32_t id : structure.removed)
            if (DbusmenuMenuitem* child = childWithId(parent, id)) {
                // Disconnected first, so an item the library still holds cannot call back for an
                // entry that is gone.
                unwatch(child);
                dbusmenu_menuitem_child_delete(parent, child);
            }
        for (const auto& [position, node] : structure.added)
            dbusmenu_menuitem_child_add_position(parent, buildItem(*node).get(), static_cast<guint>(position));
    }
}

gboolean TrayMenuExport::onEvent(DbusmenuMenuitem* item, gchar* name, GVariant*, guint, gpointer self) {
    static_cast<TrayMenuExport*>(self)->hostEvent(dbusmenu_menuitem_get_id(item), name);
    // Ours handles every event; the item's default would only re-announce a click.
    return TRUE;
}

gboolean TrayMenuExport::onAboutToShow(DbusmenuMenuitem* item, gpointer self) {
    // A panel may announce the opening by this signal, by the opened event or by both;
    // markOpened() tells openingChanged_ just on the change from closed to open.
    if (dbusmenu_menuitem_get_id(item) == 0) static_cast<TrayMenuExport*>(self)->markOpened();
    // The layout is always current: nothing to relay out.
    return FALSE;
}

void TrayMenuExport::markOpened() {
    // Items change in place too (the launch-at-login item's check mark): show them as they are.
    refresh();
    const bool wasOpen = opening_.isOpen();
    opening_.opened();
    if (!wasOpen && openingChanged_) openingChanged_();
}

void TrayMenuExport::hostEvent(std::int32_t id, const char* name) {
    const std::string event = name ? name : "";
    if (event == DBUSMENU_MENUITEM_EVENT_ACTIVATED) {
        choose(id);
    } else if (id == 0 && event == DBUSMENU_MENUITEM_EVENT_OPENED) {
        markOpened();
    } else if (id == 0 && event == DBUSMENU_MENUITEM_EVENT_CLOSED) {
        // choose() runs didClose on its own, so this path does so only if closed() returns true.
        if (!opening_.closed()) return;
        if (openingChanged_) openingChanged_();
        // Captures the menu that was closed, so a setMenu() before the task runs does not switch
        // the callback to another menu.
        runSoon([menu = menu_] { callDidClose(menu); });
    }
}

void TrayMenuExport::choose(std::int32_t id) {
    // Looked up in the exported tree, because its ids are the ones the panel was given. An unknown
    // id, or one of a node that is no plain item, is logged and dropped.
    const MenuNode* node = findMenuNode(exported_, id);
    if (!node || node->kind != MenuNodeKind::item || !node->item) {
        log::write("Tray: the panel chose menu item " + std::to_string(id) + ", which is no item that can be chosen");
        return;
    }
    if (!node->item->enabled) {
        log::write("Tray: the panel chose the disabled menu item \"" + node->item->title + "\"; ignored");
        return;
    }
    const bool wasOpen = opening_.isOpen();
    opening_.chosen();
    if (wasOpen && openingChanged_) openingChanged_();
    // The closing first, then the choice, as when a menu closes because an item was chosen.
    runSoon([this, alive = std::weak_ptr<int>(alive_), menu = menu_, item = node->item] {
        callDidClose(menu);
        if (item->action) std::function<void(MenuItem&)>(item->action)(*item);
        // The action may have destroyed this object, so the token is tested before refresh(),
        // which sends the panel whatever the action changed in the menu.
        if (!alive.expired()) refresh();
    });
}

}  // namespace kestrune::platform::linuxdesktop
