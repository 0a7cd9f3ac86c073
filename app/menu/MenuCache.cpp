// Menus for the settings record: the four most recently used menus are kept by the text of
// their lines and handed out again unchanged; a new build gets the host's standard items.
#include <algorithm>

#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

using platform::Menu;
using platform::MenuItem;

// Both lists, menus and key texts, are cut to this length by addToFront, so index i in one stays
// the partner of index i in the other.
constexpr std::size_t kMenuCacheSize = 4;
constexpr const char* kVersionString = "MADE BY Kestrune 0.7.2";

// Lines that are not text add nothing to the key, just as the builder passes over them when it
// makes items.
std::string cacheKey(const List& lines) {
    std::string key;
    for (const Value& line : lines)
        if (const std::string* text = line.text()) key += *text;
    return key;
}

// An empty list of types means every type.
bool appliesTo(const List& menuTypes, const std::string& menuType) {
    if (menuTypes.empty()) return true;
    // The comparison is exact, so "menu" does not select "Menu". An entry that is not text matches
    // nothing, and a list holding only such entries applies to no menu, unlike an empty list.
    return std::ranges::any_of(menuTypes, [&](const Value& type) {
        const std::string* text = type.text();
        return text && *text == menuType;
    });
}

// Standard items stand apart from what is above them.
MenuItem& appendStandardItem(Menu& menu, std::shared_ptr<MenuItem> item) {
    // A menu with no items gets no separator, so it does not open with a line.
    if (menu.numberOfItems() > 0) menu.addItem(MenuItem::separatorItem());
    return menu.addItem(std::move(item));
}

// Rotates one entry to the front and keeps the order of the others: position 2 of {A, B, C, D}
// gives {C, A, B, D}. The position must be below the size.
template <class T>
void moveToFront(std::vector<T>& entries, std::size_t position) {
    std::rotate(entries.begin(), entries.begin() + std::ptrdiff_t(position), entries.begin() + std::ptrdiff_t(position) + 1);
}

// A fifth entry pushes out the last one, which is the least recently used because every hit moves
// its entry forward.
template <class T>
void addToFront(std::vector<T>& entries, T entry) {
    entries.insert(entries.begin(), std::move(entry));
    if (entries.size() > kMenuCacheSize) entries.resize(kMenuCacheSize);
}

}  // namespace

// Both lists get the same rotation, which keeps text and menu paired. A miss returns null and
// leaves the order alone.
std::shared_ptr<platform::Menu> TarnwickAppDelegate::findMenuFromCache(const std::string& key) {
    for (std::size_t i = 0; i < prevMenuArray.size() && i < prevMenuTextArray.size(); ++i) {
        if (prevMenuTextArray[i] != key) continue;
        moveToFront(prevMenuArray, i);
        moveToFront(prevMenuTextArray, i);
        return prevMenuArray.front();
    }
    return nullptr;
}

std::shared_ptr<platform::Menu> TarnwickAppDelegate::menuFromMenuRawTextArray(const List& menuLines,
                                                                             const std::string& menuType) {
    std::string key = cacheKey(menuLines);
    // On a hit the menu type and the standard-item switches are not looked at: the menu keeps the
    // items its first build gave it.
    if (auto cached = findMenuFromCache(key)) return cached;

    // The builder copies these callbacks into the items and the root menu, so this local may end
    // here, but the delegate they capture must outlive the menus.
    const MenuTarget host{[this](MenuItem& item) { selectMenu(item); }, [this](Menu& menu) { menuDidClose(menu); }};
    std::shared_ptr<Menu> menu = menuWithArray(menuLines, host);
    // The cache shares this menu object, so the standard items appended below belong to the cached
    // menu too.
    addToFront(prevMenuArray, menu);
    addToFront(prevMenuTextArray, std::move(key));

    if (isAddLaunchAutomaticallyOnLoginMenuItem && appliesTo(addLaunchAutomaticallyOnLoginMenuItemMenuTypeArray, menuType)) {
        auto item = std::make_shared<MenuItem>("Launch Automatically On Login");
        // Standard items carry their own action and so do not pass through selectMenu.
        item->action = [this](MenuItem& chosen) { chooseLaunchAutomaticallyOnLogin(chosen); };
        // The check mark is read once, at build time; choosing the item later flips it in place.
        item->state = isLaunchAutomaticallyOnLogin() ? platform::MenuItemState::on : platform::MenuItemState::off;
        appendStandardItem(*menu, std::move(item));
    }
    if (isAddVersionMenuItem && appliesTo(addVersionMenuItemTypeArray, menuType)) {
        auto item = std::make_shared<MenuItem>(kVersionString);
        // Blank menus do not enable items by themselves, so this one stays a plain label.
        item->enabled = false;
        appendStandardItem(*menu, std::move(item));
    }
    if (isAddQuitMenuItem && appliesTo(addQuitMenuItemMenuTypeArray, menuType)) {
        auto item = std::make_shared<MenuItem>("Quit");
        item->action = [this](MenuItem&) { quit(); };
        appendStandardItem(*menu, std::move(item));
    }
    return menu;
}

// The settings rows that choose the standard items; read only while a menu is built.
void TarnwickAppDelegate::setAutoAddQuitMenuItem(bool on) { isAddQuitMenuItem = on; }

void TarnwickAppDelegate::setAutoAddLaunchAutomaticallyOnLoginMenuItem(bool on) {
    isAddLaunchAutomaticallyOnLoginMenuItem = on;
}

void TarnwickAppDelegate::setAutoAddVersionMenuItem(bool on) { isAddVersionMenuItem = on; }

// The new list replaces the old one whole, and an empty list brings the item back to every menu
// type.
void TarnwickAppDelegate::setAutoAddQuitMenuItemMenuTypes(const List& menuTypes) {
    addQuitMenuItemMenuTypeArray = menuTypes;
}

void TarnwickAppDelegate::setAutoAddLaunchAutomaticallyOnLoginMenuItemMenuTypes(const List& menuTypes) {
    addLaunchAutomaticallyOnLoginMenuItemMenuTypeArray = menuTypes;
}

void TarnwickAppDelegate::setAutoAddVersionMenuItemMenuTypes(const List& menuTypes) {
    addVersionMenuItemTypeArray = menuTypes;
}

}  // namespace kestrune
