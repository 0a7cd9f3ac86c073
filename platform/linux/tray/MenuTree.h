#pragma once
// The item's menu as com.canonical.dbusmenu describes it: a tree of items with ids and
// properties. Replacing the menu diffs the new tree against the one exported, so a host with
// the menu open keeps every item that stayed where it was (same position, same kind) under its
// id and only sees its changed properties; a change of structure relays out the smallest parent.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/api/Menu.h"

namespace kestrune::platform::linuxdesktop {

// Strings, integers, booleans, and bytes (icon-data).
using MenuPropertyValue = std::variant<std::string, std::int32_t, bool, std::vector<std::uint8_t>>;
using MenuProperties = std::map<std::string, MenuPropertyValue>;

enum class MenuNodeKind { item, separator, submenu };

struct MenuNode {
    MenuNodeKind kind = MenuNodeKind::item;
    MenuProperties properties;
    std::vector<MenuNode> children;
    std::shared_ptr<MenuItem> item;  // none for the root
    std::int32_t id = 0;             // the root is 0
};

// PNG bytes of an image at its display size; empty when it cannot be drawn.
using IconEncoder = std::function<std::vector<std::uint8_t>(const Image&)>;

// The root node of a menu; its children get no ids yet.
MenuNode menuTree(const Menu& menu, const IconEncoder& encodeIcon);
// A label shows `_` as a mnemonic mark; doubling it shows it as written.
std::string menuLabel(const std::string& title);

struct MenuPropertyUpdate {
    std::int32_t id;
    MenuProperties set;
    std::vector<std::string> removed;
};

// One parent whose children changed: the removed ids go, and the added nodes (of the new tree,
// with their ids) are inserted at their positions, in ascending order.
struct MenuChildrenUpdate {
    std::int32_t parentId;
    std::vector<std::int32_t> removed;
    std::vector<std::pair<std::size_t, const MenuNode*>> added;
};

struct MenuDiff {
    std::vector<MenuPropertyUpdate> properties;
    std::vector<MenuChildrenUpdate> structure;
    bool empty() const { return properties.empty() && structure.empty(); }
};

class MenuIds {
public:
    std::int32_t next() { return ++last_; }
    // Gives every node of the subtree a fresh id.
    void assign(MenuNode& node);

private:
    std::int32_t last_ = 0;
};

// Gives the new tree its ids (kept ones from the exported tree, fresh ones from `ids`) and says
// what changed. The diff points into `next`, which must outlive it.
MenuDiff diffMenuTrees(const MenuNode& exported, MenuNode& next, MenuIds& ids);

// Finds a node by id, or null.
const MenuNode* findMenuNode(const MenuNode& root, std::int32_t id);

}  // namespace kestrune::platform::linuxdesktop
