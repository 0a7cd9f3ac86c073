#pragma once
// The simulated desktop of the headless backend. It is the backend's workspace, screens, input
// state, pasteboard and status bar at once, and tests and the control channel set and read it:
// the screens, the pointer, modifiers, keys and buttons, the running applications and the active
// one, the pasteboard's content, the status item's look, clicks on the item, and the menu that is
// open with the choices made from it.
// Main thread only, like the facilities it stands in for.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/api/ContextMenus.h"
#include "platform/api/ObservedDesktop.h"
#include "platform/api/InputState.h"
#include "platform/api/Pasteboard.h"
#include "platform/api/Platform.h"
#include "platform/api/Screens.h"
#include "platform/api/StatusBar.h"
#include "platform/api/Workspace.h"

namespace kestrune::platform::headless {

// One step of the way to a menu item: a title, or a position counting separators.
using MenuPathStep = std::variant<std::string, std::size_t>;

class Desktop : public Workspace,
                public Screens,
                public InputState,
                public Pasteboard,
                public StatusBar,
                public ContextMenus,
                public ObservedDesktop {
public:
    // Every change of the pointer, input, screens or applications advances changes.
    Desktop(RunningApplication host, DesktopChanges& changes);
    ~Desktop() override;

    // One 1440 x 900 screen with a 22-point menu bar at the top and a 70-point dock at the
    // bottom: visible frame {0, 70, 1440, 808}.
    static std::vector<Screen> defaultScreens();

    // --- Screens ---
    std::vector<Screen> screens() const override;
    Handle observeScreenParameters(std::function<void()> changed) override;
    // Replaces the list (the first is primary) and tells the observers.
    void setScreens(std::vector<Screen> screens);

    // --- InputState ---
    Point pointerLocation() const override { return pointer_; }
    std::uint64_t modifierFlags() const override { return modifierFlags_; }
    bool isKeyDown(std::uint16_t keyCode) const override { return keysDown_.contains(keyCode); }
    std::uint32_t pressedMouseButtons() const override { return mouseButtons_; }
    void setPointerLocation(Point p);
    void setModifierFlags(std::uint64_t flags);
    void setKeyDown(std::uint16_t keyCode, bool down);
    void setPressedMouseButtons(std::uint32_t buttons);

    // --- Workspace ---
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    RunningApplication currentApplication() const override;
    // The installed applications and icons of the (sealed) XDG folders, as on a desktop.
    std::optional<std::filesystem::path> fullPathForApplication(const std::string& name) const override;
    std::optional<Image> iconForFile(const std::filesystem::path& path) const override;
    // Launching records the path (a path that does not exist launches nothing); activating makes
    // the application the only active one; hiding marks it hidden until it is activated;
    // terminating removes it (the host is never removed: it quits through the host's own quit).
    bool launchApplication(const std::filesystem::path& path) override;
    bool activateApplication(const RunningApplication& application) override;
    bool hideApplication(const RunningApplication& application) override;
    bool terminateApplication(const RunningApplication& application) override;
    const std::vector<std::filesystem::path>& launchedApplications() const { return launched_; }
    bool isHidden(std::int32_t processIdentifier) const { return hidden_.contains(processIdentifier); }
    // Replaces the other applications; the host stays in the list whatever is given. An entry
    // with the host's process identifier updates the host's record.
    void setRunningApplications(std::vector<RunningApplication> applications);
    void addRunningApplication(RunningApplication application);
    void removeRunningApplication(std::int32_t processIdentifier);
    // Makes the application with this process identifier the only active one; an unknown
    // identifier (or -1) leaves none active. Returns whether one was found.
    bool activateApplication(std::int32_t processIdentifier);

    // --- Pasteboard ---
    std::vector<PasteboardType> types() const override { return pasteboardTypes_; }
    std::optional<std::vector<std::string>> fileNames() const override;
    std::optional<std::string> string() const override;
    std::optional<std::string> url() const override;
    void declareTypes(const std::vector<PasteboardType>& types) override;
    bool setString(const std::string& text, PasteboardType type) override;
    // What another application would put there.
    void setPasteboardFileNames(std::vector<std::string> paths);
    void setPasteboardText(std::string text);
    void setPasteboardURL(std::string url);
    void clearPasteboard() { declareTypes({}); }

    // --- StatusBar ---
    std::unique_ptr<StatusItem> statusItemWithLength(double length) override;
    std::optional<StatusItemLook> statusItem() const override;
    // Clicks as the user makes them; false when there is no item. A click is a left mouse down
    // and up, sending the action on the events of the item's mask; a double click is a click
    // followed by the double action; a right click is the right-button press, which goes to the
    // right-mouse-down callback when one is set and is otherwise an ordinary mouse event.
    bool clickStatusItem();
    bool doubleClickStatusItem();
    bool rightClickStatusItem();

    // --- ContextMenus ---
    std::unique_ptr<CarrierWindow> createCarrierWindow() override;
    void dismissOpenMenu() override { closeMenu(); }
    void popUpContextMenu(std::shared_ptr<Menu> menu, Point location, CarrierWindow& carrier) override;
    // Carrier windows that exist now.
    int carrierWindowCount() const { return *carrierWindows_; }

    // --- the open menu ---
    // Showing a menu while another is open closes that one first, as the user's click does.
    // The item's menu, opened by a click, stays open when the host replaces it: the open menu is
    // then the new one, as a tray host shows the change.
    std::optional<OpenMenu> openMenu() const override { return openMenu_; }
    // Chooses the item at the end of the path from the open menu, or, when none is open, from the
    // status item's menu, as a user would: the menu closes, then the item's action runs. Each
    // step must name an enabled item; the last one must have no submenu. Otherwise nothing
    // changes and the reason is given.
    bool chooseMenuItem(const std::vector<MenuPathStep>& path, std::string& reason);
    // Closes the open menu without a choice; false when none is open.
    bool closeMenu();

    struct ItemState;

private:
    struct Observers;

    bool isRunning(std::int32_t processIdentifier) const;
    bool mouseEventOnStatusItem(std::uint64_t eventMask);
    void statusItemMenuReplaced(const std::shared_ptr<Menu>& menu);
    void showMenu(OpenMenu menu);

    DesktopChanges& changes_;
    std::vector<Screen> screens_;
    std::shared_ptr<Observers> screenObservers_;

    Point pointer_;
    std::uint64_t modifierFlags_ = 0;
    std::set<std::uint16_t> keysDown_;
    std::uint32_t mouseButtons_ = 0;

    RunningApplication host_;
    std::vector<RunningApplication> others_;
    std::vector<std::filesystem::path> launched_;
    std::set<std::int32_t> hidden_;

    std::vector<PasteboardType> pasteboardTypes_;
    std::optional<std::vector<std::string>> pasteboardFileNames_;
    std::optional<std::string> pasteboardText_;
    std::optional<std::string> pasteboardURL_;

    // Shared with the items, which clear it when the current one goes away.
    std::shared_ptr<std::shared_ptr<ItemState>> currentItem_;

    std::optional<OpenMenu> openMenu_;
    std::shared_ptr<int> carrierWindows_ = std::make_shared<int>(0);
};

// The simulated desktop of a headless platform; nullptr for any other backend.
Desktop* headlessDesktop(Platform& platform);

}  // namespace kestrune::platform::headless
