/*
 * Turns a status item's look and actions into a tray item on the session bus. Setters on
 * TrayStatusItem write into an ItemCore, and changed() schedules one publish() for them; that
 * renders pixmaps if the picture differs and hands them with the properties to StatusNotifierItem.
 * Clicks come back through activated() and contextMenuAsked(), which open the menu or run the
 * item's actions. TrayStatusItem owns the core, while Tray keeps a weak pointer to the newest one
 * to report its look and open menu.
 */
#include "platform/linux/tray/Tray.h"

#include <gtk/gtk.h>

#include "Library/Log.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/MonitorLayout.h"
#include "platform/linux/tray/ClickSequencer.h"
#include "platform/linux/tray/ItemProperties.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/TrayMenuExport.h"
#include "platform/linux/tray/TrayPixmaps.h"

namespace kestrune::platform::linuxdesktop {

namespace {

class ItemCore;

// Without a display there are no GTK settings to read, so 400 ms stands. ItemCore asks once, when
// it is made, so a later change of the setting applies to new items.
std::chrono::milliseconds doubleClickTime() {
    gint milliseconds = 400;
    if (gdk_display_get_default()) g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &milliseconds, nullptr);
    return std::chrono::milliseconds(milliseconds);
}

// Gives nullopt without a display, seat or pointer; popUp() then opens the menu at the origin.
std::optional<Point> pointerInRoot() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{double(x), double(y)};
}

// Through a copy: the callback may replace the item's callbacks.
void run(std::function<void()> fn) {
    if (fn) fn();
}

}  // namespace

// Shared by Tray and its items, so an item that outlives the Tray still has its context. `current`
// is weak: once the item is dropped, Tray reports none.
struct Tray::Shared {
    explicit Shared(TrayContext context) : context(std::move(context)) {}
    TrayContext context;
    std::weak_ptr<ItemCore> current;
    bool unseenEventsLogged = false;
};

namespace {

// One item while it exists: its look, the host's view of it on the bus, its menu's export.
class ItemCore : public std::enable_shared_from_this<ItemCore> {
public:
    ItemCore(std::shared_ptr<Tray::Shared> shared, double length) : shared_(std::move(shared)), clicks_(doubleClickTime()) {
        look_.length = length;
    }

    // Separate from the constructor because weak_from_this() needs a shared_ptr that already owns
    // the object. The callbacks hold weak pointers, since the core owns the objects that keep them
    // and strong ones would form a cycle. Without a session bus nothing is exported and changed()
    // does nothing, but the look is still kept.
    void start() {
        if (!shared_->context.sessionBus) return;
        std::weak_ptr<ItemCore> weak = weak_from_this();
        menuExport_ = std::make_unique<TrayMenuExport>([weak] {
            if (auto self = weak.lock()) self->changed();
        });
        ItemCalls calls;
        calls.activate = [weak](int x, int y) {
            if (auto self = weak.lock()) self->activated(x, y);
        };
        calls.contextMenu = [weak](int x, int y) {
            if (auto self = weak.lock()) self->contextMenuAsked(x, y);
        };
        bus_ = std::make_unique<StatusNotifierItem>(shared_->context.sessionBus, std::move(calls));
        changed();
    }

    StatusItemLook& look() { return look_; }
    StatusItemActions& actions() { return actions_; }
    Tray::Shared& shared() { return *shared_; }
    bool menuOpenOnHost() const { return menuExport_ && menuExport_->isOpen(); }

    void setMenu(std::shared_ptr<Menu> menu) {
        look_.menu = menu;
        if (menuExport_) menuExport_->setMenu(std::move(menu));
        changed();
    }

    // Coalesces one record's changes into one update of the bus's view.
    void changed() {
        // A pending update covers later changes too, since publish() reads the look when it runs:
        // a title, an image and a tool tip set in one turn give one update.
        if (!bus_ || pendingUpdate_) return;
        pendingUpdate_ = SourceId(g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                // The raw pointer holds because pendingUpdate_ is a member and takes the source
                // away with the core. The id is forgotten before publish(), so the slot is free
                // for the next change.
                auto* self = static_cast<ItemCore*>(data);
                (void)std::exchange(self->pendingUpdate_, SourceId());
                self->publish();
                return G_SOURCE_REMOVE;
            },
            this, nullptr));
    }

    // The pop-up at the point of the click being handled, else at the pointer.
    void popUp(std::shared_ptr<Menu> menu, OpenMenuKind kind) {
        const std::optional<Point> root = clickPoint_ ? clickPoint_ : pointerInRoot();
        const MonitorLayout monitors = MonitorLayout::current();
        const Point global = root ? monitors.globalFromFramework(monitors.frameworkFromRoot(*root)) : Point{};
        // Shown through a copy whose closing tells us first, so the alternate image can go.
        auto shown = std::make_shared<Menu>(*menu);
        std::weak_ptr<ItemCore> weak = weak_from_this();
        // Set on the copy, so the caller's menu keeps its own didClose, which is called with the
        // original menu. That callback is copied before the call because it may replace itself.
        shown->didClose = [weak, menu](Menu&) {
            if (auto self = weak.lock()) {
                self->ourMenuOpen_ = false;
                self->changed();
            }
            if (menu->didClose) std::function<void(Menu&)>(menu->didClose)(*menu);
        };
        shared_->context.menus.popUp(std::move(shown), global, kind);
        ourMenuOpen_ = true;
        changed();
    }

private:
    void activated(int x, int y) {
        // A handler may drop the item, so this reference keeps the core alive to the end. It is
        // declared before `at`, which is therefore destroyed first and clears clickPoint_ on a
        // live core.
        const auto keep = shared_from_this();
        ClickPoint at(*this, x, y);
        // A host that ignores ItemIsMenu asks us to show the menu ourselves.
        if (look_.menu) {
            popUp(look_.menu, OpenMenuKind::statusItemMenu);
            return;
        }
        for (const ItemAction action : clicks_.activate(ClickSequencer::Clock::now(), look_.sendActionOnMask)) perform(action);
    }

    void contextMenuAsked(int x, int y) {
        const auto keep = shared_from_this();
        ClickPoint at(*this, x, y);
        // A right-button handler takes precedence over the menu. With such a handler, or without a
        // menu, the sequencer picks the actions from the mask.
        const bool ownRightButton = static_cast<bool>(actions_.rightMouseDown);
        if (!ownRightButton && look_.menu) {
            popUp(look_.menu, OpenMenuKind::statusItemMenu);
            return;
        }
        for (const ItemAction action : ClickSequencer::contextMenu(look_.sendActionOnMask, ownRightButton)) perform(action);
    }

    void perform(ItemAction action) {
        // Read afresh for each action: if a click handler installs new actions, a double click
        // later in the same loop runs the new one.
        const StatusItemActions actions = actions_;
        switch (action) {
            case ItemAction::click: run(actions.click); break;
            case ItemAction::doubleClick: run(actions.doubleClick); break;
            case ItemAction::rightMouseDown: run(actions.rightMouseDown); break;
        }
    }

    // The host's point while its click is handled; (0, 0) is no point.
    struct ClickPoint {
        // Sets the point for popUp(); the destructor clears it, so a menu opened later from
        // elsewhere falls back to the pointer.
        ClickPoint(ItemCore& item, int x, int y) : item(item) {
            if (x != 0 || y != 0) item.clickPoint_ = Point{double(x), double(y)};
        }
        ~ClickPoint() { item.clickPoint_.reset(); }
        ItemCore& item;
    };

    void publish() {
        ItemPicture picture;
        const bool menuOpen = ourMenuOpen_ || menuOpenOnHost();
        picture.image = menuOpen && look_.alternateImage ? look_.alternateImage : look_.image;
        picture.title = look_.title;
        picture.attributedTitle = look_.attributedTitle;
        picture.length = look_.length;
        // The first run has to render even if the picture equals the empty picture_, hence
        // rendered_. Later on, a change of the tool tip alone reuses pixmaps_, as the picture does
        // not contain it.
        const bool pixmapsChanged = !rendered_ || picture != picture_;
        if (pixmapsChanged) {
            pixmaps_ = renderItemPixmaps(picture, currentTextTheme());
            picture_ = std::move(picture);
            rendered_ = true;
        }
        bus_->update(itemProperties(look_, shared_->context.bundleIdentifier, shared_->context.bundleName), pixmaps_,
                     pixmapsChanged);
    }

    std::shared_ptr<Tray::Shared> shared_;
    StatusItemLook look_;
    StatusItemActions actions_;
    ClickSequencer clicks_;
    std::unique_ptr<TrayMenuExport> menuExport_;
    std::unique_ptr<StatusNotifierItem> bus_;
    std::optional<Point> clickPoint_;
    bool ourMenuOpen_ = false;
    ItemPicture picture_;
    bool rendered_ = false;
    std::vector<ItemPixmap> pixmaps_;
    // Declared last, so it goes first on destruction, before the members publish() uses.
    SourceId pendingUpdate_;
};

// Holds the core's lasting strong reference, so destroying this object takes the item off the bus.
class TrayStatusItem : public StatusItem {
public:
    explicit TrayStatusItem(std::shared_ptr<ItemCore> core) : core_(std::move(core)) {}

    void setTitle(const std::string& title) override {
        core_->look().title = title;
        core_->look().attributedTitle.reset();
        core_->changed();
    }
    void setAttributedTitle(const StyledText& title) override {
        core_->look().title = title.plainText();
        core_->look().attributedTitle = title;
        core_->changed();
    }
    void setToolTip(const std::string& toolTip) override {
        core_->look().toolTip = toolTip;
        core_->changed();
    }
    void setImage(const std::optional<Image>& image) override {
        core_->look().image = image;
        core_->changed();
    }
    void setAlternateImage(const std::optional<Image>& image) override {
        core_->look().alternateImage = image;
        core_->changed();
    }
    void setMenu(std::shared_ptr<Menu> menu) override { core_->setMenu(std::move(menu)); }
    void popUpStatusItemMenu(std::shared_ptr<Menu> menu) override {
        // From within a click handler this opens at the click's point if the host gave one,
        // otherwise at the pointer.
        if (menu) core_->popUp(std::move(menu), OpenMenuKind::popUpMenu);
    }
    void setLength(double length) override {
        core_->look().length = length;
        core_->changed();
    }
    double length() const override { return core_->look().length; }
    void setHighlightMode(bool highlight) override { core_->look().highlightMode = highlight; }
    void sendActionOn(std::uint64_t mask) override {
        // The mask is read at the next click, so no update of the bus is scheduled. The message
        // comes once per Tray, as its flag lives in Shared.
        core_->look().sendActionOnMask = mask;
        if (maskHoldsUnseenEvents(mask) && !std::exchange(core_->shared().unseenEventsLogged, true))
            log::write("Tray: a tray reports whole clicks only; the item cannot send its action on drags or periodically");
    }
    void setActions(StatusItemActions actions) override { core_->actions() = std::move(actions); }

private:
    std::shared_ptr<ItemCore> core_;
};

}  // namespace

Tray::Tray(TrayContext context) : shared_(std::make_shared<Shared>(std::move(context))) {}

Tray::~Tray() = default;

std::unique_ptr<StatusItem> Tray::statusItemWithLength(double length) {
    auto core = std::make_shared<ItemCore>(shared_, length);
    // The newest item is the one Tray reports; an earlier one still held by its owner goes on
    // working.
    shared_->current = core;
    core->start();
    return std::make_unique<TrayStatusItem>(std::move(core));
}

std::optional<StatusItemLook> Tray::statusItem() const {
    const auto core = shared_->current.lock();
    if (!core) return std::nullopt;
    return core->look();
}

std::optional<OpenMenu> Tray::openMenu() const {
    const auto core = shared_->current.lock();
    // A menu opened through popUp() does not count here, though it does switch the item to its
    // alternate image.
    if (!core || !core->menuOpenOnHost()) return std::nullopt;
    return OpenMenu{OpenMenuKind::statusItemMenu, core->look().menu, {}};
}

}  // namespace kestrune::platform::linuxdesktop
