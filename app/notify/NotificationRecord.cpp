/*
 * Turns a notification record into the values the two posting channels need. Fields are looked up
 * in a copy of the record whose keys are lower-cased, and the readers settle on a default when a
 * field is absent or of the wrong kind. The Growl post calls the separate growl functions one by
 * one, while the notification centre receives a finished notification from
 * userNotificationFromRecord. The record itself travels along unchanged, so that a later click can
 * read it again.
 */
#include "app/notify/NotificationRecord.h"

#include "Library/Log.h"
#include "Library/value/CollectionUtilities.h"
#include "app/core/SettingsValueReading.h"

namespace kestrune::notify {

namespace {

constexpr double kDefaultDeliveryDelay = 0.1;

void logWrongKind(std::string_view field, const Value& value, std::string_view wanted) {
    log::write("Notification: \"" + std::string(field) + "\" is " + std::string(settings::kindName(value)) +
               ", not " + std::string(wanted) + "; ignored");
}

// Absent: the default sound. Missing value or the empty text: silence.
std::optional<std::string> soundName(const NotificationFields& fields) {
    const Value* sound = fields.value("soundname");
    if (!sound) return platform::defaultSoundName;
    if (sound->isMissingValue()) return std::nullopt;
    if (const std::string* name = sound->text()) return name->empty() ? std::nullopt : std::optional(*name);
    logWrongKind("soundname", *sound, "text or missing value");
    return platform::defaultSoundName;
}

// Now plus the field's seconds; absent, a tenth of a second.
double deliveryDelay(const NotificationFields& fields) {
    const Value* delay = fields.value("deliveryaftersec");
    if (!delay) return kDefaultDeliveryDelay;
    if (const auto seconds = settings::readSeconds(*delay)) return *seconds;
    logWrongKind("deliveryaftersec", *delay, "a number");
    return 0;
}

}  // namespace

// Only the keys of the copy are looked up, so callers must ask with lower-case names. Pointers
// from value() lead into this copy and last no longer than the object.
NotificationFields::NotificationFields(const Dictionary& recordAsSent)
    : lowercased_(lowercaseKeyDictionary(recordAsSent)) {}

// An empty text is still a value here; use nonEmptyText where it should count as absent. Each call
// on a field of the wrong kind writes its own log line.
std::optional<std::string> NotificationFields::text(std::string_view field) const {
    const Value* found = value(field);
    if (!found) return std::nullopt;
    if (const std::string* text = found->text()) return *text;
    logWrongKind(field, *found, "text");
    return std::nullopt;
}

std::optional<std::string> NotificationFields::nonEmptyText(std::string_view field) const {
    auto found = text(field);
    if (found && found->empty()) return std::nullopt;
    return found;
}

std::string growlDescription(const NotificationFields& fields) {
    // A description that is present wins even when it is empty.
    if (auto description = fields.text("description")) return *description;
    std::string text = fields.text("subtitle").value_or("");
    if (auto informative = fields.text("informativetext")) {
        // The break goes in only after a subtitle: "A" and "B" give "A", a line break, "B", while
        // "B" alone stays "B".
        if (!text.empty()) text += '\n';
        text += *informative;
    }
    return text;
}

std::vector<std::string> growlNotificationNames(const NotificationFields& fields) {
    std::vector<std::string> names;
    if (const Value* listed = fields.value("notificationnamelist")) {
        if (const List* list = listed->list()) {
            // Entries that are not text are skipped and the order is kept: {"A", 3, "B"} gives "A"
            // and "B".
            for (const Value& item : *list)
                if (const std::string* name = item.text()) names.push_back(*name);
            if (names.empty()) log::write("Notification: \"notificationnamelist\" holds no text; registering \"Message\"");
        } else {
            logWrongKind("notificationnamelist", *listed, "a list");
        }
    }
    // Covers an absent field, a wrong kind and a list without text alike, so the result is never
    // empty.
    if (names.empty()) names.emplace_back(kDefaultGrowlNotificationName);
    return names;
}

bool growlSticky(const NotificationFields& fields) {
    const Value* sticky = fields.value("sticky");
    if (!sticky) return false;
    // Any non-zero integer counts, so -1 is on as well.
    if (const auto integer = settings::readInteger(*sticky)) return *integer != 0;
    logWrongKind("sticky", *sticky, "an integer");
    return false;
}

bool growlPrefersImage(const NotificationFields& fields) {
    const auto priority = fields.text("imagepriority");
    // The comparison is exact: "image" in lower case puts the icon first.
    return !priority || *priority == "Image";
}

platform::UserNotification userNotificationFromRecord(const Dictionary& recordAsSent) {
    const NotificationFields fields(recordAsSent);
    platform::UserNotification notification;
    // The keys keep their original case here because the click handler passes this record on to
    // the script's handler.
    notification.userInfo = Value(recordAsSent);
    notification.title = fields.text("title");
    notification.subtitle = fields.text("subtitle");
    notification.informativeText = fields.text("informativetext");
    // The centre prefers "informativetext", the reverse of growlDescription. An empty
    // "informativetext" is present and keeps "description" out.
    if (!notification.informativeText) notification.informativeText = fields.text("description");
    notification.actionButtonTitle = fields.text("actionbuttontitle");
    notification.otherButtonTitle = fields.text("otherbuttontitle");
    notification.soundName = soundName(fields);
    notification.deliveryDelay = deliveryDelay(fields);
    return notification;
}

}  // namespace kestrune::notify
