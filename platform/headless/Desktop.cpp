/*
 * Keeps a desktop in memory: screens, input state, running applications, a pasteboard, one current
 * status item and at most one open menu. Setters for screens, input and applications also signal
 * changes_. A status item writes into state it shares with the desktop, and the click methods read
 * that state to call its actions or open its menu. showMenu closes the previous menu before it
 * stores a new one, and chooseMenuItem walks the open menu and runs the chosen action. Callbacks
 * are copied before they are called, because they may replace or remove the object that holds
 * them.
 */
#include "platform/headless/Desktop.h"

#include <algorithm>
#include <map>

#include "platform/common/ApplicationLookup.h"

namespace kestrune::platform::headless {

// Ids only count up, so a late unsubscription cannot hit a newer observer. The map is ordered by
// id, which makes observers run in the order they subscribed.
struct Desktop::Observers {
    std::map<int, std::function<void()>> byId;
    int nextId = 0;
};

// One status item: its look, as the host set it, and its callbacks.
struct Desktop::ItemState {
    StatusItemLook look;
    StatusItemActions actions;
};

namespace {

// The look and the actions live in a state object shared with the desktop. The slot for the
// current item is shared as well, so the destructor can clear it whichever of the two goes first.
// The two menu callbacks lead back into the desktop itself and need it alive.
class HeadlessStatusItem : public StatusItem {
public:
    HeadlessStatusItem(std::shared_ptr<Desktop::ItemState> state,
                       std::shared_ptr<std::shared_ptr<Desktop::ItemState>> current,
                       std::function<void(std::shared_ptr<Menu>)> showPopUp,
                       std::function<void(const std::shared_ptr<Menu>&)> menuReplaced)
        : state_(std::move(state)),
          current_(std::move(current)),
          showPopUp_(std::move(showPopUp)),
          menuReplaced_(std::move(menuReplaced)) {}
    ~HeadlessStatusItem() override {
        // Only the item that still holds the slot clears it. When item B has been created after A,
        // destroying A leaves B in place.
        if (*current_ == state_) current_->reset();
    }

    void setTitle(const std::string& title) override {
        state_->look.title = title;
        // The styled title is dropped so that it cannot go on showing an older text than the plain
        // one. setAttributedTitle fills both for the same reason.
        state_->look.attributedTitle.reset();
    }
    void setAttributedTitle(const StyledText& title) override {
        state_->look.title = title.plainText();
        state_->look.attributedTitle = title;
    }
    void setToolTip(const std::string& toolTip) override { state_->look.toolTip = toolTip; }
    void setImage(const std::optional<Image>& image) override { state_->look.image = image; }
    void setAlternateImage(const std::optional<Image>& image) override { state_->look.alternateImage = image; }
    void setMenu(std::shared_ptr<Menu> menu) override {
        state_->look.menu = std::move(menu);
        // The look is updated in any case, but an item that has lost the slot must not change the
        // menu that is open now.
        if (*current_ == state_) menuReplaced_(state_->look.menu);
    }
    void popUpStatusItemMenu(std::shared_ptr<Menu> menu) override { showPopUp_(std::move(menu)); }
    void setLength(double length) override { state_->look.length = length; }
    double length() const override { return state_->look.length; }
    void setHighlightMode(bool highlight) override { state_->look.highlightMode = highlight; }
    void sendActionOn(std::uint64_t mask) override { state_->look.sendActionOnMask = mask; }
    void setActions(StatusItemActions actions) override { state_->actions = std::move(actions); }

private:
    std::shared_ptr<Desktop::ItemState> state_;
    std::shared_ptr<std::shared_ptr<Desktop::ItemState>> current_;
    std::function<void(std::shared_ptr<Menu>)> showPopUp_;
    std::function<void(const std::shared_ptr<Menu>&)> menuReplaced_;
};

// Counts the live carrier windows by construction and destruction. The counter is shared, so a
// window may outlive the desktop that made it.
class HeadlessCarrierWindow : public CarrierWindow {
public:
    explicit HeadlessCarrierWindow(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
    ~HeadlessCarrierWindow() override { --*count_; }

private:
    std::shared_ptr<int> count_;
};

std::string describe(const MenuPathStep& step) {
    if (const auto* title = std::get_if<std::string>(&step)) return "\"" + *title + "\"";
    return "position " + std::to_string(std::get<std::size_t>(step));
}

// The item a step names in a menu, or null with the reason.
std::shared_ptr<MenuItem> itemAt(const Menu& menu, const MenuPathStep& step, std::string& reason) {
    std::shared_ptr<MenuItem> found;
    // A title takes the first exact match that is no separator, even if that item is disabled. A
    // position counts separators: in Open, separator, Quit, position 2 is Quit and position 1 is
    // refused as no item.
    if (const auto* title = std::get_if<std::string>(&step)) {
        for (const auto& item : menu.items)
            if (!item->isSeparatorItem() && item->title == *title) {
                found = item;
                break;
            }
    } else if (std::get<std::size_t>(step) < menu.items.size()) {
        found = menu.items[std::get<std::size_t>(step)];
    }
    if (!found || found->isSeparatorItem())
        reason = "no item at " + describe(step);
    else if (!found->enabled)
        reason = "the item at " + describe(step) + " is disabled";
    else
        return found;
    return nullptr;
}

// Calling an empty std::function throws, so an unset callback is skipped here.
void call(const std::function<void()>& fn) {
    if (fn) fn();
}

}  // namespace

// The slot for the current item is created once and is itself never null; an empty pointer inside
// it means there is no status item. That is why *currentItem_ is read without a check elsewhere.
Desktop::Desktop(RunningApplication host, DesktopChanges& changes)
    : changes_(changes),
      screens_(defaultScreens()),
      screenObservers_(std::make_shared<Observers>()),
      host_(std::move(host)),
      currentItem_(std::make_shared<std::shared_ptr<ItemState>>()) {}

Desktop::~Desktop() = default;

std::vector<Screen> Desktop::defaultScreens() {
    // The second rectangle is the screen without the bar and the dock: it starts at y = 70 and is
    // 900 - 22 - 70 = 808 high, so it ends at 878. The bar takes the 22 above that, which means y
    // grows upwards.
    constexpr double width = 1440, height = 900, menuBar = 22, dock = 70;
    return {Screen{{0, 0, width, height}, {0, dock, width, height - menuBar - dock}}};
}

// --- Screens ---

std::vector<Screen> Desktop::screens() const { return screens_; }

Handle Desktop::observeScreenParameters(std::function<void()> changed) {
    const int id = screenObservers_->nextId++;
    screenObservers_->byId.emplace(id, std::move(changed));
    // The handle holds the observers weakly, so releasing it after the desktop has gone does
    // nothing.
    return Handle([observers = std::weak_ptr<Observers>(screenObservers_), id] {
        if (auto live = observers.lock()) live->byId.erase(id);
    });
}

void Desktop::setScreens(std::vector<Screen> screens) {
    screens_ = std::move(screens);
    changes_.changed();
    // An observer may unsubscribe itself or others while we notify.
    std::vector<int> ids;
    // The ids are collected first because erasing from the map during the loop would invalidate
    // its iterator. If observer 0 removes observer 1, the lookup for 1 fails and it is skipped;
    // one added meanwhile waits for the next change.
    for (const auto& [id, fn] : screenObservers_->byId) ids.push_back(id);
    for (int id : ids) {
        const auto it = screenObservers_->byId.find(id);
        if (it == screenObservers_->byId.end()) continue;
        // A copy, because an observer that unsubscribes itself destroys the function in the map
        // while it is running.
        const auto fn = it->second;
        call(fn);
    }
}

// --- InputState ---

void Desktop::setPointerLocation(Point p) {
    pointer_ = p;
    changes_.changed();
}

void Desktop::setModifierFlags(std::uint64_t flags) {
    modifierFlags_ = flags;
    changes_.changed();
}

void Desktop::setKeyDown(std::uint16_t keyCode, bool down) {
    if (down)
        keysDown_.insert(keyCode);
    else
        keysDown_.erase(keyCode);
    changes_.changed();
}

void Desktop::setPressedMouseButtons(std::uint32_t buttons) {
    mouseButtons_ = buttons;
    changes_.changed();
}

// --- Workspace ---

std::vector<RunningApplication> Desktop::runningApplications() const {
    // The host comes first, then the others in the order they were added.
    std::vector<RunningApplication> all{host_};
    all.insert(all.end(), others_.begin(), others_.end());
    return all;
}

std::optional<RunningApplication> Desktop::frontmostApplication() const {
    // Adding an active application clears the mark on the others, so at most one matches. After
    // the active one is removed there may be none.
    for (const auto& app : runningApplications())
        if (app.active) return app;
    return std::nullopt;
}

RunningApplication Desktop::currentApplication() const { return host_; }

std::optional<std::filesystem::path> Desktop::fullPathForApplication(const std::string& name) const {
    return findApplicationPath(name);
}

std::optional<Image> Desktop::iconForFile(const std::filesystem::path& path) const { return iconForPath(path); }

void Desktop::setRunningApplications(std::vector<RunningApplication> applications) {
    changes_.changed();
    others_.clear();
    // Each entry passes through addRunningApplication and its rules: of several active ones the
    // last wins, and one with the host's process identifier replaces the host. The host itself
    // stays even when the list leaves it out.
    for (auto& app : applications) addRunningApplication(std::move(app));
}

void Desktop::addRunningApplication(RunningApplication application) {
    changes_.changed();
    // A URL that was supplied is kept; only a missing one is derived from the path.
    if (application.bundlePath && !application.bundleURL) application.bundleURL = fileURLForPath(*application.bundlePath);
    if (application.active)
        for (auto& app : others_) app.active = false;
    if (application.active) host_.active = false;
    // The host is held apart from the others, so an entry with its process identifier must not
    // land in their list, where it would show up twice.
    if (application.processIdentifier == host_.processIdentifier) {
        host_ = std::move(application);
        return;
    }
    // Process identifiers stay unique: an application added again replaces its old entry and moves
    // to the end.
    removeRunningApplication(application.processIdentifier);
    others_.push_back(std::move(application));
}

void Desktop::removeRunningApplication(std::int32_t processIdentifier) {
    changes_.changed();
    std::erase_if(others_, [&](const auto& app) { return app.processIdentifier == processIdentifier; });
}

bool Desktop::activateApplication(std::int32_t processIdentifier) {
    changes_.changed();
    bool found = false;
    auto mark = [&](RunningApplication& app) {
        // One pass sets the mark on the match and clears it on the rest, so the previously active
        // application needs no step of its own.
        app.active = app.processIdentifier == processIdentifier;
        found = found || app.active;
    };
    mark(host_);
    for (auto& app : others_) mark(app);
    return found;
}

// --- Pasteboard ---

std::optional<std::vector<std::string>> Desktop::fileNames() const { return pasteboardFileNames_; }
std::optional<std::string> Desktop::string() const { return pasteboardText_; }
std::optional<std::string> Desktop::url() const { return pasteboardURL_; }

// Declaring types empties the pasteboard, so content has to be set afterwards. The three setters
// for file names, text and URL below rely on this order.
void Desktop::declareTypes(const std::vector<PasteboardType>& types) {
    pasteboardTypes_ = types;
    pasteboardFileNames_.reset();
    pasteboardText_.reset();
    pasteboardURL_.reset();
}

bool Desktop::setString(const std::string& text, PasteboardType type) {
    if (!offers(type)) return false;
    switch (type) {
        case PasteboardType::PlainText: pasteboardText_ = text; return true;
        case PasteboardType::URL: pasteboardURL_ = text; return true;
        // A single string becomes a list holding that one file name.
        case PasteboardType::FileNames: pasteboardFileNames_ = std::vector<std::string>{text}; return true;
    }
    return false;
}

void Desktop::setPasteboardFileNames(std::vector<std::string> paths) {
    declareTypes({PasteboardType::FileNames});
    pasteboardFileNames_ = std::move(paths);
}

void Desktop::setPasteboardText(std::string text) {
    declareTypes({PasteboardType::PlainText});
    pasteboardText_ = std::move(text);
}

void Desktop::setPasteboardURL(std::string url) {
    declareTypes({PasteboardType::URL});
    pasteboardURL_ = std::move(url);
}

// --- StatusBar ---

std::unique_ptr<StatusItem> Desktop::statusItemWithLength(double length) {
    auto state = std::make_shared<ItemState>();
    state->look.length = length;
    *currentItem_ = state;
    // The new state already sits in the slot, so this item replaces the previous one as the
    // current item. The older object keeps working on its own state, which the desktop no longer
    // reads.
    return std::make_unique<HeadlessStatusItem>(
        std::move(state), currentItem_,
        [this](std::shared_ptr<Menu> menu) { showMenu({OpenMenuKind::popUpMenu, std::move(menu), {}}); },
        [this](const std::shared_ptr<Menu>& menu) { statusItemMenuReplaced(menu); });
}

// A removed menu stays open as it was until it closes; a new one takes its place.
void Desktop::statusItemMenuReplaced(const std::shared_ptr<Menu>& menu) {
    // Only a menu opened as the status item's own is swapped; an open context or pop-up menu is
    // left alone.
    if (menu && openMenu_ && openMenu_->kind == OpenMenuKind::statusItemMenu) openMenu_->menu = menu;
}

std::optional<StatusItemLook> Desktop::statusItem() const {
    if (!*currentItem_) return std::nullopt;
    return (*currentItem_)->look;
}

bool Desktop::mouseEventOnStatusItem(std::uint64_t eventMask) {
    // Keep the item alive even when its callback removes it.
    const auto item = *currentItem_;
    if (!item) return false;
    // A mask of 0 means none was set, and then only the release of the left button counts.
    const std::uint64_t mask = item->look.sendActionOnMask ? item->look.sendActionOnMask : mouseMask::leftMouseUp;
    // The actions are copied for the length of the call, so the callback may set new ones. The
    // result tells whether there is an item, not whether the event passed the mask.
    if (mask & eventMask) call(StatusItemActions(item->actions).click);
    return true;
}

bool Desktop::clickStatusItem() {
    const auto item = *currentItem_;
    if (!item) return false;
    // An item with a menu shows it instead of sending its action.
    if (item->look.menu) {
        showMenu({OpenMenuKind::statusItemMenu, item->look.menu, {}});
        return true;
    }
    // Both events are sent and the mask decides: by default the action runs once, on the release,
    // while a mask with both bits runs it twice. The second call reads the slot again, so an item
    // removed by the first gets no further event.
    mouseEventOnStatusItem(mouseMask::leftMouseDown);
    mouseEventOnStatusItem(mouseMask::leftMouseUp);
    return true;
}

bool Desktop::doubleClickStatusItem() {
    if (!clickStatusItem()) return false;
    // The item is read again because the click may have removed or replaced it. With a menu, a
    // double click does no more than open it.
    if (const auto item = *currentItem_; item && !item->look.menu) call(StatusItemActions(item->actions).doubleClick);
    return true;
}

bool Desktop::rightClickStatusItem() {
    const auto item = *currentItem_;
    if (!item) return false;
    // A dedicated handler takes the press whatever the mask says; without one the press goes
    // through the mask like other events. The release always goes through the mask.
    if (item->actions.rightMouseDown)
        call(StatusItemActions(item->actions).rightMouseDown);
    else
        mouseEventOnStatusItem(mouseMask::rightMouseDown);
    mouseEventOnStatusItem(mouseMask::rightMouseUp);
    return true;
}

// --- ContextMenus ---

std::unique_ptr<CarrierWindow> Desktop::createCarrierWindow() {
    return std::make_unique<HeadlessCarrierWindow>(carrierWindows_);
}

void Desktop::popUpContextMenu(std::shared_ptr<Menu> menu, Point location, CarrierWindow&) {
    showMenu({OpenMenuKind::contextMenu, std::move(menu), location});
}

// --- the open menu ---

void Desktop::showMenu(OpenMenu menu) {
    // A null menu is ignored and leaves the open one as it is.
    if (!menu.menu) return;
    closeMenu();
    openMenu_ = std::move(menu);
}

bool Desktop::closeMenu() {
    if (!openMenu_) return false;
    // The local pointer keeps the menu alive during its callback, and openMenu_ is cleared first
    // so that the callback finds this menu already closed. didClose is copied because the callback
    // may assign a new one.
    const std::shared_ptr<Menu> menu = openMenu_->menu;
    openMenu_.reset();
    if (menu->didClose) std::function<void(Menu&)>(menu->didClose)(*menu);
    return true;
}

bool Desktop::chooseMenuItem(const std::vector<MenuPathStep>& path, std::string& reason) {
    // The open menu is preferred; without one, the status item's menu is used as if it had been
    // opened.
    std::shared_ptr<Menu> root = openMenu_ ? openMenu_->menu : nullptr;
    if (!root && *currentItem_) root = (*currentItem_)->look.menu;
    if (!root) {
        reason = "no menu is open and the menu-bar item has no menu";
        return false;
    }
    if (path.empty()) {
        reason = "the path names no item";
        return false;
    }
    const Menu* menu = root.get();
    std::shared_ptr<MenuItem> chosen;
    // Every step but the last must name an item with a submenu, and the last one must not. For
    // "File", position 2, "File" needs a submenu and its third entry must have none. The whole
    // path is checked before anything changes, so a refusal leaves the open menu open.
    for (std::size_t i = 0; i < path.size(); ++i) {
        chosen = itemAt(*menu, path[i], reason);
        if (!chosen) return false;
        const bool last = i + 1 == path.size();
        if (!last && !chosen->submenu) {
            reason = "the item at " + describe(path[i]) + " has no submenu";
            return false;
        }
        if (last && chosen->submenu) {
            reason = "the item at " + describe(path[i]) + " opens a submenu";
            return false;
        }
        // After the last step this is null, but the loop ends there. The raw pointer relies on
        // root keeping the top menu alive.
        menu = chosen->submenu.get();
    }
    // A menu that was not open is recorded as open, so that closeMenu runs its didClose just as
    // for one the user had opened.
    if (!openMenu_) openMenu_ = OpenMenu{OpenMenuKind::statusItemMenu, root, {}};
    closeMenu();
    // The action runs after didClose. The shared pointer keeps the item alive even if that
    // callback rebuilt the menu, and the copy lets the action replace itself.
    if (chosen->action) std::function<void(MenuItem&)>(chosen->action)(*chosen);
    return true;
}

}  // namespace kestrune::platform::headless
