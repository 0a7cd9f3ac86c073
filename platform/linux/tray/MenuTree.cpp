/*
 * Copies a menu into a tree of nodes without ids, then walks that tree beside the exported one to
 * hand out ids and collect the differences. Children are paired by position, never searched for
 * elsewhere. The same MenuIds must serve successive diffs, since a new one would start again at 1
 * and repeat ids still in use.
 */
#include "platform/linux/tray/MenuTree.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// The separator test comes first, so it wins over a submenu.
MenuNodeKind kindOf(const MenuItem& item) {
    if (item.isSeparatorItem()) return MenuNodeKind::separator;
    return item.submenu ? MenuNodeKind::submenu : MenuNodeKind::item;
}

MenuProperties propertiesOf(const MenuItem& item, const IconEncoder& encodeIcon) {
    MenuProperties properties;
    if (item.isSeparatorItem()) {
        properties["type"] = std::string("separator");
        return properties;
    }
    // Labels carry no markup: a styled title shows its plain text.
    properties["label"] = menuLabel(item.attributedTitle ? item.attributedTitle->plainText() : item.title);
    // Only departures from dbusmenu's defaults are written. An item that becomes enabled again
    // thus shows up in the diff as a removed "enabled", not as a new value.
    if (!item.enabled) properties["enabled"] = false;
    if (item.state != MenuItemState::off) {
        properties["toggle-type"] = std::string("checkmark");
        // A state that is neither off nor on becomes -1, which dbusmenu shows as indeterminate.
        properties["toggle-state"] = std::int32_t(item.state == MenuItemState::on ? 1 : -1);
    }
    if (item.submenu) properties["children-display"] = std::string("submenu");
    if (item.image && encodeIcon)
        if (auto png = encodeIcon(*item.image); !png.empty()) properties["icon-data"] = std::move(png);
    return properties;
}

void addChildren(MenuNode& node, const Menu& menu, const IconEncoder& encodeIcon, int depth) {
    // Submenus that hold themselves (or menus deeper than anyone can open) end here.
    constexpr int deepest = 100;
    // The top level has depth 0, so a menu that holds itself yields 101 levels; the last submenu
    // nodes stay without children.
    if (depth > deepest) return;
    for (const auto& item : menu.items) {
        if (!item) continue;
        // The reference stays valid during the recursion, which grows only the child's own vector.
        MenuNode& child = node.children.emplace_back();
        child.kind = kindOf(*item);
        child.properties = propertiesOf(*item, encodeIcon);
        child.item = item;
        if (item->submenu) addChildren(child, *item->submenu, encodeIcon, depth + 1);
    }
}

void diffProperties(const MenuNode& exported, const MenuNode& next, MenuDiff& diff) {
    MenuPropertyUpdate update{next.id, {}, {}};
    for (const auto& [name, value] : next.properties) {
        const auto old = exported.properties.find(name);
        if (old == exported.properties.end() || old->second != value) update.set.emplace(name, value);
    }
    for (const auto& [name, value] : exported.properties)
        if (!next.properties.contains(name)) update.removed.push_back(name);
    if (!update.set.empty() || !update.removed.empty()) diff.properties.push_back(std::move(update));
}

// From item, separator, item to item, item: position 0 keeps its id, position 1 changes kind and
// is removed and added anew, and position 2 is removed as surplus.
void diffChildren(const MenuNode& exported, MenuNode& next, MenuIds& ids, MenuDiff& diff) {
    MenuChildrenUpdate structure{next.id, {}, {}};
    for (std::size_t position = 0; position < next.children.size(); ++position) {
        MenuNode& child = next.children[position];
        const MenuNode* old = position < exported.children.size() ? &exported.children[position] : nullptr;
        if (old && old->kind == child.kind) {
            child.id = old->id;
            diffProperties(*old, child, diff);
            diffChildren(*old, child, ids, diff);
            continue;
        }
        // Only the top id of a replaced subtree is listed; its descendants go with it.
        if (old) structure.removed.push_back(old->id);
        ids.assign(child);
        // The diff keeps the address of this vector element, so the children of `next` must not be
        // added to or removed while the diff is in use.
        structure.added.emplace_back(position, &child);
    }
    for (std::size_t position = next.children.size(); position < exported.children.size(); ++position)
        structure.removed.push_back(exported.children[position].id);
    // Pushed after the recursion, so changes inside a kept child come before those of its parent.
    if (!structure.removed.empty() || !structure.added.empty()) diff.structure.push_back(std::move(structure));
}

}  // namespace

std::string menuLabel(const std::string& title) {
    std::string label;
    label.reserve(title.size());
    for (const char c : title) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

MenuNode menuTree(const Menu& menu, const IconEncoder& encodeIcon) {
    MenuNode root;
    root.kind = MenuNodeKind::submenu;
    root.properties["children-display"] = std::string("submenu");
    addChildren(root, menu, encodeIcon, 0);
    return root;
}

// Numbers a parent before its children. Ids only count upward, so a removed item's id is not
// handed to a later one.
void MenuIds::assign(MenuNode& node) {
    node.id = next();
    for (auto& child : node.children) assign(child);
}

MenuDiff diffMenuTrees(const MenuNode& exported, MenuNode& next, MenuIds& ids) {
    MenuDiff diff;
    next.id = exported.id;
    diffProperties(exported, next, diff);
    diffChildren(exported, next, ids, diff);
    return diff;
}

const MenuNode* findMenuNode(const MenuNode& root, std::int32_t id) {
    if (root.id == id) return &root;
    for (const auto& child : root.children)
        if (const MenuNode* found = findMenuNode(child, id)) return found;
    return nullptr;
}

}  // namespace kestrune::platform::linuxdesktop
