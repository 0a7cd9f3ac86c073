#include "platform/linux/menus/GtkMenuPresenter.h"

#include <gtk/gtk.h>

#include <cmath>
#include <functional>

#include "Library/Log.h"
#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/common/MonitorLayout.h"
#include "platform/linux/menus/GtkMenuBuilding.h"

namespace kestrune::platform::linuxdesktop {

namespace {

// A widget this code made and destroys: destroying releases GTK's hold on a toplevel, the
// reference releases ours.
class OwnedWidget {
public:
    OwnedWidget() = default;
    explicit OwnedWidget(GtkWidget* sunk) : widget_(sunk) {}
    OwnedWidget(const OwnedWidget&) = delete;
    OwnedWidget& operator=(OwnedWidget&& other) noexcept {
        if (this != &other) {
            reset();
            widget_ = std::exchange(other.widget_, nullptr);
        }
        return *this;
    }
    ~OwnedWidget() { reset(); }
    void reset() {
        if (GtkWidget* widget = std::exchange(widget_, nullptr)) {
            gtk_widget_destroy(widget);
            g_object_unref(widget);
        }
    }
    GtkWidget* get() const { return widget_; }

private:
    GtkWidget* widget_ = nullptr;
};

// Realized so that the menu can be placed against it, never mapped, and with an empty input
// shape, so that nothing on screen changes and no click lands on it.
GtkWidget* newCarrier(Point root) {
    GtkWidget* carrier = gtk_window_new(GTK_WINDOW_POPUP);
    g_object_ref_sink(carrier);
    gtk_window_set_default_size(GTK_WINDOW(carrier), 1, 1);
    gtk_widget_set_app_paintable(carrier, TRUE);
    gtk_widget_realize(carrier);
    GdkWindow* window = gtk_widget_get_window(carrier);
    gdk_window_move(window, int(std::lround(root.x)), int(std::lround(root.y)));
    cairo_region_t* nothing = cairo_region_create();
    gdk_window_input_shape_combine_region(window, nothing, 0, 0);
    cairo_region_destroy(nothing);
    return carrier;
}

// The press a menu pops up for: none has happened in this process (the click went to the panel,
// or the script asked), and GTK takes the pointer it grabs from the event.
GdkEvent* syntheticPress(GdkWindow* carrier) {
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(carrier));
    press->button.time = GDK_CURRENT_TIME;
    press->button.button = 0;  // no button: a release of any one chooses, as after a keyboard opening
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(carrier));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_event_set_device(press, pointer);
    return press;
}

}  // namespace

struct GtkMenuPresenter::Showing {
    OpenMenu open;
    std::shared_ptr<MenuItem> chosen;
    OwnedWidget carrier;  // declared before the menu, so the menu goes first
    OwnedWidget menu;
    SignalConnection deactivate;
    Handle retry;
    Handle finishing;
    int attempts = 0;
    bool visible = false;
};

GtkMenuPresenter::GtkMenuPresenter(RunLoop& runLoop) : runLoop_(runLoop) {}

GtkMenuPresenter::~GtkMenuPresenter() {
    if (showing_) showing_->deactivate.reset();
}

void GtkMenuPresenter::popUp(std::shared_ptr<Menu> menu, Point globalTopLeft, OpenMenuKind kind) {
    dismissOpenMenu();
    if (!menu) return;
    const MonitorLayout layout = MonitorLayout::current();
    auto showing = std::make_unique<Showing>();
    showing->open = {kind, menu, kind == OpenMenuKind::contextMenu ? layout.frameworkFromGlobal(globalTopLeft) : Point{}};
    showing->carrier = OwnedWidget(newCarrier(layout.rootFromGlobal(globalTopLeft)));
    showing->menu = OwnedWidget(buildGtkMenu(*menu, [this](const std::shared_ptr<MenuItem>& item) {
        if (showing_) showing_->chosen = item;
    }));
    g_object_set(showing->menu.get(), "anchor-hints", GDK_ANCHOR_FLIP | GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE, nullptr);
    auto onDeactivate = +[](GtkMenuShell*, gpointer self) { static_cast<GtkMenuPresenter*>(self)->deactivated(); };
    showing->deactivate = SignalConnection(
        showing->menu.get(), g_signal_connect(showing->menu.get(), "deactivate", G_CALLBACK(onDeactivate), this));
    showing_ = std::move(showing);
    attemptPopUp();
}

void GtkMenuPresenter::attemptPopUp() {
    Showing& showing = *showing_;
    const GdkRectangle corner{0, 0, 1, 1};
    GdkWindow* carrier = gtk_widget_get_window(showing.carrier.get());
    GdkEvent* press = syntheticPress(carrier);
    gtk_menu_popup_at_rect(GTK_MENU(showing.menu.get()), carrier, &corner, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, press);
    gdk_event_free(press);
    // GTK gives up a menu whose grab failed without a word; it is then not visible.
    if (gtk_widget_get_visible(showing.menu.get())) {
        showing.visible = true;
        return;
    }
    if (++showing.attempts < kGrabAttempts) {
        showing.retry = runLoop_.performAfterDelay(kGrabRetrySeconds, [this] { attemptPopUp(); });
        return;
    }
    log::write("Menus: the menu could not grab the pointer and keyboard (another program holds them); closed without a choice");
    finish();
}

void GtkMenuPresenter::deactivated() {
    if (!showing_) return;
    showing_->visible = false;
    // GTK is still inside the menu's signals (the chosen item's activation follows); report once
    // it is done.
    showing_->finishing = runLoop_.performAfterDelay(0, [this] { finish(); });
}

void GtkMenuPresenter::dismissOpenMenu() {
    if (!showing_) return;
    if (showing_->visible) gtk_menu_shell_deactivate(GTK_MENU_SHELL(showing_->menu.get()));
    finish();
}

void GtkMenuPresenter::finish() {
    // Taken first: the closing may show the next menu.
    std::unique_ptr<Showing> done = std::move(showing_);
    if (!done) return;
    done->deactivate.reset();
    const std::shared_ptr<Menu> menu = done->open.menu;
    const std::shared_ptr<MenuItem> chosen = done->chosen;
    done.reset();
    if (menu->didClose) std::function<void(Menu&)>(menu->didClose)(*menu);
    if (chosen && chosen->action) std::function<void(MenuItem&)>(chosen->action)(*chosen);
}

std::optional<OpenMenu> GtkMenuPresenter::openMenu() const {
    if (!showing_ || !showing_->visible) return std::nullopt;
    return showing_->open;
}

}  // namespace kestrune::platform::linuxdesktop
