#pragma once
// The user notification centre: notifications scheduled for a delivery time, shown by the
// desktop's notification server, and the user's activations of them. The record a notification
// was posted with stays in this process (no server carries it) and comes back with its
// activation, so every value survives and no server can hand the host a record it did not post.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Library/value/Value.h"
#include "platform/api/Handle.h"

namespace kestrune::platform {

// The sound theme's default sound.
inline constexpr const char* defaultSoundName = "DefaultSoundName";

struct UserNotification {
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    std::optional<std::string> informativeText;
    // Present: the action button is shown with this title.
    std::optional<std::string> actionButtonTitle;
    // Present: the other (dismiss) button has this title.
    std::optional<std::string> otherButtonTitle;
    // defaultSoundName, another sound's name, or none for silence.
    std::optional<std::string> soundName;
    // Seconds from scheduling to delivery; 0 or less delivers at once.
    double deliveryDelay = 0;
    Value userInfo;
};

// One count for the notifications of every channel, in the order the host posted them.
std::uint64_t nextNotificationPostingNumber();

// A notification the centre holds: waiting for its delivery time, or delivered (shown).
struct ScheduledNotification {
    std::uint64_t postingNumber = 0;
    // The server's id; none while waiting.
    std::optional<std::uint32_t> id;
    UserNotification notification;
    bool delivered = false;
};

enum class ActivationType {
    contentsClicked,
    actionButtonClicked,
    // The other button, or any other way the user made it go.
    dismissed,
};

struct NotificationActivation {
    std::uint32_t id = 0;
    ActivationType type = ActivationType::contentsClicked;
    Value userInfo;
    // The token the desktop gave the click, for whatever the click starts to take the focus.
    std::optional<std::string> activationToken;
};

class UserNotificationCenter {
public:
    using ActivationHandler = std::function<void(const NotificationActivation&)>;

    virtual ~UserNotificationCenter();

    // Whether the desktop has a centre at this moment.
    virtual bool isAvailable() const = 0;
    // Whom activations go to: the host, from its first post on, until the handle goes.
    virtual Handle setDelegate(ActivationHandler handler) = 0;
    virtual void scheduleNotification(UserNotification notification) = 0;
    // Takes a delivered notification off the screen and forgets it.
    virtual void removeDeliveredNotification(std::uint32_t id) = 0;
    // The waiting and delivered notifications, in the order they were scheduled.
    virtual std::vector<ScheduledNotification> notifications() const = 0;
    // Delivers the waiting ones now and waits (at most the timeout) until the server has them;
    // used at quit so that nothing scheduled is lost.
    virtual void deliverWaitingNotifications(double timeoutSeconds) = 0;
};

}  // namespace kestrune::platform
