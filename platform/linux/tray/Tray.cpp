#include "platform/linux/tray/Tray.h"

namespace kestrune::platform::linuxdesktop {

// What the tray and its live item share: the item outlives neither.
struct Tray::Shared {
    explicit Shared(TrayContext context) : context(std::move(context)) {}
    TrayContext context;
    // The look of the item that exists now, if any.
    std::shared_ptr<StatusItemLook> current;
    std::optional<OpenMenu> openMenu;
};

namespace {

class TrayStatusItem : public StatusItem {
public:
    TrayStatusItem(std::shared_ptr<Tray::Shared> shared, double length)
        : shared_(std::move(shared)), look_(std::make_shared<StatusItemLook>()) {
        look_->length = length;
        shared_->current = look_;
    }
    ~TrayStatusItem() override {
        if (shared_->current == look_) shared_->current.reset();
    }

    void setTitle(const std::string& title) override {
        look_->title = title;
        look_->attributedTitle.reset();
    }
    void setAttributedTitle(const StyledText& title) override {
        look_->title = title.plainText();
        look_->attributedTitle = title;
    }
    void setToolTip(const std::string& toolTip) override { look_->toolTip = toolTip; }
    void setImage(const std::optional<Image>& image) override { look_->image = image; }
    void setAlternateImage(const std::optional<Image>& image) override { look_->alternateImage = image; }
    void setMenu(std::shared_ptr<Menu> menu) override { look_->menu = std::move(menu); }
    void popUpStatusItemMenu(std::shared_ptr<Menu> menu) override {
        if (menu) shared_->context.menus.popUp(std::move(menu), {}, OpenMenuKind::popUpMenu);
    }
    void setLength(double length) override { look_->length = length; }
    double length() const override { return look_->length; }
    void setHighlightMode(bool highlight) override { look_->highlightMode = highlight; }
    void sendActionOn(std::uint64_t mask) override { look_->sendActionOnMask = mask; }
    void setActions(StatusItemActions actions) override { actions_ = std::move(actions); }

private:
    std::shared_ptr<Tray::Shared> shared_;
    std::shared_ptr<StatusItemLook> look_;
    StatusItemActions actions_;
};

}  // namespace

Tray::Tray(TrayContext context) : shared_(std::make_shared<Shared>(std::move(context))) {}

Tray::~Tray() = default;

std::unique_ptr<StatusItem> Tray::statusItemWithLength(double length) {
    return std::make_unique<TrayStatusItem>(shared_, length);
}

std::optional<StatusItemLook> Tray::statusItem() const {
    if (!shared_->current) return std::nullopt;
    return *shared_->current;
}

std::optional<OpenMenu> Tray::openMenu() const { return shared_->openMenu; }

}  // namespace kestrune::platform::linuxdesktop
