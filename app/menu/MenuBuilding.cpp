// The menu description language: each line of a list is an item, or a directive that changes
// the item made last, opens or closes a submenu, adds a separator or sets a parameter for the
// lines that follow. Directives are tried in a fixed order and the first that matches decides.
#include <array>
#include <span>

#include "Library/image/ImageUtilities.h"
#include "Library/text/NumericText.h"
#include "Library/text/PathUtilities.h"
#include "Library/text/Regex.h"
#include "Library/text/StyledText.h"
#include "app/core/TarnwickAppDelegate.h"

namespace kestrune {

namespace {

using platform::Menu;
using platform::MenuItem;
using platform::MenuItemState;

// Every menu of a build starts blank and leaves enabling to the directives.
std::shared_ptr<Menu> blankMenu() {
    auto menu = std::make_shared<Menu>();
    menu->autoenablesItems = false;
    return menu;
}

struct BuildState {
    std::vector<std::shared_ptr<Menu>> menuStack;  // new items go into the front one (back here)
    MenuItem* currentItem = nullptr;
    std::int32_t imageMaxWidth = 0;  // points; 0 is no limit
    std::int32_t imageMaxHeight = 0;
    std::optional<std::string> baseURL;

    Menu& frontMenu() { return *menuStack.back(); }
};

std::optional<MenuItemState> stateNamed(const std::string& value) {
    if (value == "on" || value == "1" || value == "true") return MenuItemState::on;
    if (value == "mixed" || value == "-1") return MenuItemState::mixed;
    return std::nullopt;
}

// A menu directive never takes "https:" as an address, unlike the menu-bar item's images.
std::optional<Image> loadItemImage(TarnwickAppDelegate& host, const std::string& kind, const std::string& source) {
    const std::string expanded = source.starts_with("~/") ? stringByExpandingTildeInPath(source) : source;
    if (kind == "icon") return host.iconImageWithPath(expanded);
    if (expanded.starts_with("http:") || expanded.starts_with("file:")) return imageWithContentsOfURL(expanded);
    return imageWithContentsOfFile(expanded);
}

class MenuBuilder {
public:
    MenuBuilder(TarnwickAppDelegate& host, const TarnwickAppDelegate::MenuTarget& target)
        : host_(host), target_(target) {}

    std::shared_ptr<Menu> build(const List& lines) {
        auto root = blankMenu();
        root->didClose = target_.didClose;
        state_.menuStack = {root};
        host_.contextMenuX.clear();
        host_.contextMenuY.clear();
        for (const Value& line : lines) {
            // Not text: nothing to read a title or directive from, so the line is passed over.
            if (const std::string* text = line.text()) apply(*text);
        }
        return root;
    }

private:
    void apply(const std::string& line) {
        // Every directive starts with "---": other lines need no pattern to become items.
        if (line.starts_with("---") && applyDirective(line)) return;
        addItem(line);
    }

    // True when a directive matched, whatever it then did.
    bool applyDirective(const std::string& line) {
        if (auto value = valueOf(line, "^---contextMenuPositionX (.+)")) {
            host_.contextMenuX = *value;
        } else if (auto value = valueOf(line, "^---contextMenuPositionY (.+)")) {
            host_.contextMenuY = *value;
        } else if (auto value = valueOf(line, "^---imageMaxWidth (.+)")) {
            state_.imageMaxWidth = leadingIntegerValue(*value);
        } else if (auto value = valueOf(line, "^---imageMaxHeight (.+)")) {
            state_.imageMaxHeight = leadingIntegerValue(*value);
        } else if (valueOf(line, "^---fontSize (.+)")) {
            // Consumed: item fonts follow the desktop.
        } else if (auto value = valueOf(line, "^---baseURL (.+)")) {
            state_.baseURL = *value;
        } else if (matches(line, "^---submenu")) {
            openSubmenu();
        } else if (matches(line, "^---end submenu")) {
            // The root stays: more closings than openings are passed over.
            if (state_.menuStack.size() > 1) state_.menuStack.pop_back();
        } else if (matches(line, "^---disable")) {
            if (state_.currentItem) state_.currentItem->enabled = false;
        } else if (auto value = valueOf(line, "^---state (.+)")) {
            if (auto state = stateNamed(*value); state && state_.currentItem) state_.currentItem->state = *state;
        } else if (auto kindAndSource = imageDirective(line)) {
            setImage(kindAndSource->first, kindAndSource->second);
        } else if (auto value = valueOf(line, "^---tag (.+)")) {
            if (state_.currentItem) state_.currentItem->tag = leadingIntegerValue(*value);
        } else if (matches(line, "^---separatorItem")) {
            state_.frontMenu().addItem(MenuItem::separatorItem());
        } else if (auto value = valueOf(line, "^---html ((?:.|\\n|\\r)+)")) {
            setStyledTitle(*value);
        } else {
            return false;
        }
        return true;
    }

    static std::optional<std::string> valueOf(const std::string& line, std::string_view pattern) {
        return stringByMatching(line, pattern, 1);
    }

    static bool matches(const std::string& line, std::string_view pattern) {
        return isMatchedByRegex(line, pattern).value_or(false);
    }

    static std::optional<std::pair<std::string, std::string>> imageDirective(const std::string& line) {
        static constexpr std::array groups{1, 2};
        const auto values = stringsByMatching(line, "^---(image|icon) (.+)", groups);
        if (!values || !(*values)[0] || !(*values)[1]) return std::nullopt;
        return std::pair{*(*values)[0], *(*values)[1]};
    }

    void openSubmenu() {
        auto submenu = blankMenu();
        // Before any item the submenu hangs from nothing and its items are shown nowhere.
        if (state_.currentItem) state_.currentItem->submenu = submenu;
        state_.menuStack.push_back(std::move(submenu));
    }

    void setImage(const std::string& kind, const std::string& source) {
        if (!state_.currentItem) return;
        std::optional<Image> image = loadItemImage(host_, kind, source);
        if (!image) return;
        setSizeWithMaxWidth(*image, state_.imageMaxWidth, state_.imageMaxHeight);
        state_.currentItem->image = std::move(image);
    }

    void setStyledTitle(const std::string& html) {
        if (!state_.currentItem) return;
        // HTML that cannot be read leaves the plain title shown.
        if (auto styled = styledTextFromHTML(html, state_.baseURL)) state_.currentItem->attributedTitle = std::move(styled);
    }

    void addItem(const std::string& line) {
        auto title = valueOf(line, "^---title ((?:.|\\n|\\r)+)");
        auto item = std::make_shared<MenuItem>(title ? std::move(*title) : line);
        item->action = target_.action;
        state_.currentItem = &state_.frontMenu().addItem(std::move(item));
    }

    TarnwickAppDelegate& host_;
    const TarnwickAppDelegate::MenuTarget& target_;
    BuildState state_;
};

}  // namespace

std::shared_ptr<platform::Menu> TarnwickAppDelegate::menuWithArray(const List& menuLines, const MenuTarget& target) {
    return MenuBuilder(*this, target).build(menuLines);
}

}  // namespace kestrune
