#pragma once
// Growl: an outside notification service. The host registers its application and notification
// names, posts notifications with a click context, and hears of clicks. The click context stays
// in this process and comes back with the click; the service sees only an id.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Library/image/Image.h"
#include "Library/value/Value.h"
#include "platform/api/Handle.h"

namespace kestrune::platform {

struct GrowlRegistration {
    std::string applicationName;
    std::vector<std::string> allNotifications;
    std::vector<std::string> defaultNotifications;
    friend bool operator==(const GrowlRegistration&, const GrowlRegistration&) = default;
};

struct GrowlNotification {
    std::string title;
    std::string description;
    std::string notificationName;
    std::optional<Image> icon;
    std::int32_t priority = 0;
    bool sticky = false;
    Value clickContext;
    std::optional<std::string> identifier;
};

// A notification Growl shows, with the id the host gave it.
struct ShownGrowlNotification {
    std::uint64_t postingNumber = 0;  // nextNotificationPostingNumber
    std::uint32_t id = 0;
    GrowlNotification notification;
};

struct GrowlDelegate {
    // Asked whenever the service needs the host's registration.
    std::function<GrowlRegistration()> registrationDictionaryForGrowl;
    std::function<void(const Value& clickContext)> growlNotificationWasClicked;
};

class Growl {
public:
    virtual ~Growl();

    // Makes the host the service's delegate until the handle goes; meanwhile the service may ask
    // for the registration at any time.
    virtual Handle setDelegate(GrowlDelegate delegate) = 0;
    // Hands the notification over. When the service is not running it is dropped, logged.
    virtual void notify(GrowlNotification notification) = 0;
    // The notifications shown and still waiting for a click, in posting order.
    virtual std::vector<ShownGrowlNotification> notifications() const = 0;
    // The registration the service last took, if any.
    virtual std::optional<GrowlRegistration> registration() const = 0;
};

}  // namespace kestrune::platform
