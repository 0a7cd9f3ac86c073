#pragma once
// The record operation table that "Dict"/"Dict" runs on a stored record and "Hndl"/"Dict" on a
// copy of the script's record.

#include <optional>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune {

// Runs the operation named (lower-cased here) on the record in place, with two operands (the
// empty text stands for an absent one). Answers the operation's result, or nothing when the
// operation has none, is unknown, or was given an operand of a kind it cannot use; in the last
// case the record is left as it was and the refusal is logged.
// "setobjectforkey" takes the value first and the key second.
std::optional<Value> handleNSMutableDictionary(Dictionary& record, std::string_view operation, const Value& v1,
                                               const Value& v2);

}  // namespace kestrune
