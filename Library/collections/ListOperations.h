#pragma once
// The list operation table that "Dict"/"List" runs on a stored list and "Hndl"/"List" on a copy
// of the script's list, and the small list utility other subsystems share.

#include <optional>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune {

// Runs the operation named (lower-cased here) on the list in place, with two operands (the empty
// text stands for an absent one). Answers the operation's result, or nothing when the operation
// has none, is unknown, or was given operands or items of a kind it cannot use; in the last case
// the list is left as it was and the refusal is logged.
std::optional<Value> handleNSMutableArray(List& list, std::string_view operation, const Value& v1, const Value& v2);

// A new list with every text item lower-cased and every other item as it was.
List lowercaseStringArray(const List& list);

}  // namespace kestrune
