// The menu description language: each line of a list is an item, or a directive that changes
// the item made last, opens or closes a submenu, adds a separator or sets a parameter for the
// lines that follow. Directives are tried in a fixed order and the first that matches decides.
#include <array>
#include <span>

#include "Library/Log.h"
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

// Deeper submenus would only recurse through every backend that shows or frees them; lines
// below this depth go into the deepest submenu.
constexpr std::size_t kMaxSubmenuDepth = 100;

struct BuildState {
    std::vector<std::shared_ptr<Menu>> menuStack;  // new items go into the front one (back here)
    // Shared: the item may outlive the submenu it was made in, when that hangs from nothing.
    std::shared_ptr<MenuItem> currentItem;
    std::size_t submenusTooDeep = 0;  // opened beyond kMaxSubmenuDepth, not yet closed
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
    const std::string expanded = stringByExpandingHomeFolderPrefix(source);
    if (kind == "icon") return host.iconImageWithPath(expanded);
    if (expanded.starts_with("http:") || expanded.starts_with("file:")) return imageWithContentsOfURL(expanded);
    return imageWithContentsOfFile(expanded);
}

// A directive's pattern is anchored and starts with literal text: a line that does not start
// with that text cannot match, which spares most lines most of the regular expressions.
struct Directive {
    std::string_view pattern;
    std::string_view literal;
    consteval explicit Directive(std::string_view anchored)
        : pattern(anchored), literal(anchored.substr(1, anchored.find_first_of("()[].*+?{|\\$") - 1)) {}
};

// In the order they are tried.
constexpr Directive kContextMenuPositionX{"^---contextMenuPositionX (.+)"};
constexpr Directive kContextMenuPositionY{"^---contextMenuPositionY (.+)"};
constexpr Directive kImageMaxWidth{"^---imageMaxWidth (.+)"};
constexpr Directive kImageMaxHeight{"^---imageMaxHeight (.+)"};
constexpr Directive kFontSize{"^---fontSize (.+)"};
constexpr Directive kBaseURL{"^---baseURL (.+)"};
constexpr Directive kSubmenu{"^---submenu"};
constexpr Directive kEndSubmenu{"^---end submenu"};
constexpr Directive kDisable{"^---disable"};
constexpr Directive kState{"^---state (.+)"};
constexpr Directive kImage{"^---(image|icon) (.+)"};
constexpr Directive kTag{"^---tag (.+)"};
constexpr Directive kSeparatorItem{"^---separatorItem"};
// The value is the rest of the line: any character but the line terminators "." leaves out
// other than line feed and carriage return. Written as one set, since "(?:.|\n|\r)+" is the
// same match but backtracks once per character and overflows on long lines.
constexpr Directive kHTML{"^---html ([^\\x{0b}\\x{0c}\\x{85}\\x{2028}\\x{2029}]+)"};
constexpr Directive kTitle{"^---title ([^\\x{0b}\\x{0c}\\x{85}\\x{2028}\\x{2029}]+)"};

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
        // Every directive, the title one included, starts with "---": other lines need no
        // pattern to become items.
        if (!line.starts_with("---")) {
            addItem(line);
            return;
        }
        if (applyDirective(line)) return;
        const std::optional<std::string> title = valueOf(line, kTitle);
        addItem(title ? *title : line);
    }

    // True when a directive matched, whatever it then did.
    bool applyDirective(const std::string& line) {
        if (auto value = valueOf(line, kContextMenuPositionX)) {
            host_.contextMenuX = *value;
        } else if (auto value = valueOf(line, kContextMenuPositionY)) {
            host_.contextMenuY = *value;
        } else if (auto value = valueOf(line, kImageMaxWidth)) {
            state_.imageMaxWidth = leadingIntegerValue(*value);
        } else if (auto value = valueOf(line, kImageMaxHeight)) {
            state_.imageMaxHeight = leadingIntegerValue(*value);
        } else if (valueOf(line, kFontSize)) {
            // Consumed: item fonts follow the desktop.
        } else if (auto value = valueOf(line, kBaseURL)) {
            state_.baseURL = *value;
        } else if (matches(line, kSubmenu)) {
            openSubmenu();
        } else if (matches(line, kEndSubmenu)) {
            closeSubmenu();
        } else if (matches(line, kDisable)) {
            if (state_.currentItem) state_.currentItem->enabled = false;
        } else if (auto value = valueOf(line, kState)) {
            if (auto state = stateNamed(*value); state && state_.currentItem) state_.currentItem->state = *state;
        } else if (auto kindAndSource = imageDirective(line)) {
            setImage(kindAndSource->first, kindAndSource->second);
        } else if (auto value = valueOf(line, kTag)) {
            if (state_.currentItem) state_.currentItem->tag = leadingIntegerValue(*value);
        } else if (matches(line, kSeparatorItem)) {
            state_.frontMenu().addItem(MenuItem::separatorItem());
        } else if (auto value = valueOf(line, kHTML)) {
            setStyledTitle(*value);
        } else {
            return false;
        }
        return true;
    }

    static std::optional<std::string> valueOf(const std::string& line, const Directive& directive) {
        if (!line.starts_with(directive.literal)) return std::nullopt;
        return stringByMatching(line, directive.pattern, 1);
    }

    static bool matches(const std::string& line, const Directive& directive) {
        return line.starts_with(directive.literal) && isMatchedByRegex(line, directive.pattern).value_or(false);
    }

    static std::optional<std::pair<std::string, std::string>> imageDirective(const std::string& line) {
        static constexpr std::array groups{1, 2};
        if (!line.starts_with(kImage.literal)) return std::nullopt;
        const auto values = stringsByMatching(line, kImage.pattern, groups);
        if (!values || !(*values)[0] || !(*values)[1]) return std::nullopt;
        return std::pair{*(*values)[0], *(*values)[1]};
    }

    void openSubmenu() {
        if (state_.menuStack.size() > kMaxSubmenuDepth) {
            if (state_.submenusTooDeep++ == 0)
                log::write("Menu: submenus nested deeper than " + std::to_string(kMaxSubmenuDepth) +
                           " levels are shown in the deepest one");
            return;
        }
        auto submenu = blankMenu();
        // Before any item the submenu hangs from nothing and its items are shown nowhere.
        if (state_.currentItem) state_.currentItem->submenu = submenu;
        state_.menuStack.push_back(std::move(submenu));
    }

    void closeSubmenu() {
        if (state_.submenusTooDeep > 0) {
            --state_.submenusTooDeep;
            return;
        }
        // The root stays: more closings than openings are passed over.
        if (state_.menuStack.size() > 1) state_.menuStack.pop_back();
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

    void addItem(const std::string& title) {
        auto item = std::make_shared<MenuItem>(title);
        item->action = target_.action;
        state_.frontMenu().addItem(item);
        state_.currentItem = std::move(item);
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
