/*
 * Reduces a notification's object and user info to text and number values and rewrites persistent
 * identifiers as hexadecimal. distributedUserInfo filters the dictionary first, then sends each
 * known identifier key it still holds through persistentIDValue and persistentIDText. Nothing is
 * shared between calls, and the caller's dictionary is left unchanged because the work is done on
 * a filtered copy.
 */
#include "Library/notifications/NotificationUserInfo.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <limits>

namespace kestrune::notifications {

namespace {

constexpr std::array<std::string_view, 4> kPersistentIDKeys{"Library PersistentID", "Playlist PersistentID",
                                                            "PersistentID", "Persistent ID"};

// Leading white space, an optional sign, then digits, as the platform's longLongValue reads text.
std::int64_t leadingInt64(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one, so the limit on the magnitude
    // depends on the sign.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const unsigned digit = unsigned(text[i] - '0');
        // Tests whether magnitude * 10 + digit would pass the limit without computing it, so the
        // unsigned value cannot wrap.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return std::int64_t(magnitude);
    // The magnitude 2^63 has no positive signed counterpart to negate, so the minimum is returned
    // directly.
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
}

}  // namespace

Value notificationObject(const Value& object) {
    return object.isText() || object.isNumber() ? object : Value::missingValue();
}

Dictionary textAndNumberEntries(const Dictionary& userInfo) {
    Dictionary kept;
    for (const DictionaryEntry& entry : userInfo.entries())
        if (entry.value.isText() || entry.value.isNumber()) kept.set(entry.key, entry.value);
    return kept;
}

std::string persistentIDText(std::int64_t value) {
    // Sixteen digits and the terminating zero: 255 gives 00000000000000FF and -1 gives sixteen Fs.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

std::int64_t persistentIDValue(const Value& value) {
    if (const std::string* text = value.text()) return leadingInt64(*text);
    if (const Number* number = value.number()) return number->asInt64();
    return 0;
}

Dictionary distributedUserInfo(const Dictionary& userInfo) {
    Dictionary kept = textAndNumberEntries(userInfo);
    // Absent keys stay absent, and so do those whose value the filter dropped.
    for (std::string_view key : kPersistentIDKeys)
        if (Value* id = kept.find(key)) *id = Value(persistentIDText(persistentIDValue(*id)));
    return kept;
}

}  // namespace kestrune::notifications
