#pragma once
// One StatusNotifierItem on the session bus: the name org.kde.StatusNotifierItem-<pid>-<n>, the
// object /StatusNotifierItem, and its registration with whichever StatusNotifierWatcher owns
// org.kde.StatusNotifierWatcher now or later. Destroying it unexports the object and releases
// the name, which takes the item off every panel.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/common/GLibHandles.h"
#include "platform/linux/tray/ItemProperties.h"
#include "platform/linux/tray/TrayPixmaps.h"

namespace kestrune::platform::linuxdesktop {

// The host's calls, each run on a later turn of the loop after its reply went out. x and y are
// the host's screen coordinates; (0, 0) when it gave none.
struct ItemCalls {
    std::function<void(int x, int y)> activate;
    std::function<void(int x, int y)> contextMenu;
};

class StatusNotifierItem {
public:
    StatusNotifierItem(GDBusConnection* bus, ItemCalls calls);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Publishes the item's state and sends the signals its change calls for.
    void update(const ItemProperties& properties, const std::vector<ItemPixmap>& pixmaps, bool pixmapsChanged);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace kestrune::platform::linuxdesktop
