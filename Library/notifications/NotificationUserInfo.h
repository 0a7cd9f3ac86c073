#pragma once
// What a workspace or distributed notification hands the script besides its name: the object
// when it is a text or a number, and the user info reduced to its text and number entries, with
// the music players' persistent identifiers in hexadecimal.

#include <cstdint>
#include <string>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune::notifications {

// A text or a number as it is; anything else is missing value.
Value notificationObject(const Value& object);

// The entries whose value is a text or a number, keys and order kept.
Dictionary textAndNumberEntries(const Dictionary& userInfo);

// textAndNumberEntries, then "Library PersistentID", "Playlist PersistentID", "PersistentID" and
// "Persistent ID" as sixteen upper-case hexadecimal digits of their 64-bit value.
Dictionary distributedUserInfo(const Dictionary& userInfo);

// Sixteen upper-case hexadecimal digits, two's complement for negative values.
std::string persistentIDText(std::int64_t value);
// A text is read as a decimal integer from its start (0 when it has none, saturated at the
// 64-bit limits); a real is truncated.
std::int64_t persistentIDValue(const Value& value);

}  // namespace kestrune::notifications
