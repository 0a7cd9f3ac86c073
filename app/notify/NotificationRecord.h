#pragma once
// Reading a notification record: its fields by lower-cased name, each of the kind the field
// takes. A field of another kind counts as absent, and the log says so.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Library/value/Value.h"
#include "platform/api/UserNotificationCenter.h"

namespace kestrune::notify {

// The default notification name, registered with Growl when the script names none.
inline constexpr const char* kDefaultGrowlNotificationName = "Message";

class NotificationFields {
public:
    explicit NotificationFields(const Dictionary& recordAsSent);

    bool has(std::string_view field) const { return lowercased_.find(field) != nullptr; }
    const Value* value(std::string_view field) const { return lowercased_.find(field); }
    // The text of the field; none when absent or not text (logged).
    std::optional<std::string> text(std::string_view field) const;
    // The text when it is not empty.
    std::optional<std::string> nonEmptyText(std::string_view field) const;

private:
    Dictionary lowercased_;
};

// "description", else "subtitle" and "informativetext" joined by a line break.
std::string growlDescription(const NotificationFields& fields);
// The texts of "notificationnamelist", else the default name; a list with no text gives the
// default name too, so that later posts are not refused by the service.
std::vector<std::string> growlNotificationNames(const NotificationFields& fields);
// "sticky": on when its integer value is non-zero.
bool growlSticky(const NotificationFields& fields);
// "imagepriority" absent or exactly "Image": the image comes first.
bool growlPrefersImage(const NotificationFields& fields);

// The centre's notification of the record, its user info the record as sent.
platform::UserNotification userNotificationFromRecord(const Dictionary& recordAsSent);

}  // namespace kestrune::notify
