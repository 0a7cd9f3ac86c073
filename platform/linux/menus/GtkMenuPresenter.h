#pragma once
// Shows built menus as GTK menus, one at a time. Each menu pops up from an invisible carrier of
// its own (a 1 x 1 pop-up window that is never mapped and takes no clicks), its top-left corner
// at the point, flipped or slid to stay on the monitor. The carrier goes when the menu closes.
//
// A menu that cannot grab the pointer and keyboard (another client holds them) is tried again
// for a moment, then counts as closed without a choice. The closing and the choice are reported
// after GTK has finished with the menu, on a later turn of the loop: didClose, then the action.

#include <memory>
#include <optional>

#include "platform/api/RunLoop.h"
#include "platform/linux/common/MenuPresenter.h"

namespace kestrune::platform::linuxdesktop {

class GtkMenuPresenter : public MenuPresenter {
public:
    explicit GtkMenuPresenter(RunLoop& runLoop);
    // Destroys an open menu without reporting its closing: the host has gone by then.
    ~GtkMenuPresenter() override;

    void popUp(std::shared_ptr<Menu> menu, Point globalTopLeft, OpenMenuKind kind) override;
    void dismissOpenMenu() override;

    // The menu on screen (context menus with their corner in framework coordinates).
    std::optional<OpenMenu> openMenu() const;

    // Attempts at grabbing, and the time between them.
    static constexpr int kGrabAttempts = 10;
    static constexpr double kGrabRetrySeconds = 0.05;

private:
    struct Showing;
    void attemptPopUp();
    void deactivated();
    void finish();

    RunLoop& runLoop_;
    std::unique_ptr<Showing> showing_;
};

}  // namespace kestrune::platform::linuxdesktop
