#pragma once
// The user notification centre on a Linux desktop: the freedesktop notification server
// (org.freedesktop.Notifications on the session bus) over GDBus. The name is watched, so posts
// always go to its current owner; an owner's capabilities are asked once. Records stay here,
// by the server's id, until the notification is clicked, closed or its server leaves.

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/api/RunLoop.h"
#include "platform/api/UserNotificationCenter.h"
#include "platform/linux/common/GLibHandles.h"

namespace kestrune::platform::linuxdesktop {

// The server's body: the subtitle and the informative text, a line break between them.
std::string notificationBody(const UserNotification& notification);
// Text for a server that reads body markup: &, < and > escaped.
std::string escapedForBodyMarkup(const std::string& text);

struct NotificationSender {
    std::string applicationName;  // as the Growl registration names the host
    std::string desktopEntry;     // the bundle identifier
};

class FreedesktopNotificationCenter : public UserNotificationCenter {
public:
    // Without a connection (no session bus) the centre is missing.
    FreedesktopNotificationCenter(GDBusConnection* sessionBus, RunLoop& runLoop, NotificationSender sender);
    ~FreedesktopNotificationCenter() override;
    FreedesktopNotificationCenter(const FreedesktopNotificationCenter&) = delete;
    FreedesktopNotificationCenter& operator=(const FreedesktopNotificationCenter&) = delete;

    bool isAvailable() const override;
    Handle setDelegate(ActivationHandler handler) override;
    void scheduleNotification(UserNotification notification) override;
    void removeDeliveredNotification(std::uint32_t id) override;
    std::vector<ScheduledNotification> notifications() const override;
    void deliverWaitingNotifications(double timeoutSeconds) override;

    struct Entry;

private:
    void serverAppeared(const std::string& owner);
    void serverVanished();
    void deliver(Entry& entry);
    void askCapabilities();
    void capabilitiesAnswered(std::set<std::string> capabilities);
    void sendNotify(Entry& entry);
    void notifyAnswered(std::uint64_t postingNumber, std::optional<std::uint32_t> id, const std::string& error);
    void actionInvoked(GVariant* parameters);
    void notificationClosed(GVariant* parameters);
    void activationToken(GVariant* parameters);
    Entry* shownEntry(std::uint32_t id);
    void erase(const Entry* entry);

    GObjectRef<GDBusConnection> bus_;
    RunLoop& runLoop_;
    NotificationSender sender_;
    GObjectRef<GCancellable> cancellable_ = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    WatchedBusName watch_;
    std::vector<SignalSubscription> subscriptions_;
    bool activatable_ = false;
    std::string owner_;  // the name's unique owner; empty when none
    std::optional<std::set<std::string>> capabilities_;  // of owner_
    bool askingCapabilities_ = false;
    bool toldNoActions_ = false;  // logged once per server
    ActivationHandler delegate_;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace kestrune::platform::linuxdesktop
