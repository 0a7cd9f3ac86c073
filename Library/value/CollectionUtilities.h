#pragma once
// Small utilities every subsystem uses on host values.

#include <cstddef>

#include "Library/value/Value.h"

namespace kestrune {

// A copy whose text keys are lower-cased, recursively through nested dictionaries but not into
// lists: dictionaries inside lists keep their keys. Of two keys that differ only in case, the
// later one in the dictionary's order wins.
Dictionary lowercaseKeyDictionary(const Dictionary& dict);

// The process-wide placeholders that stand for an absent value; null until set. The host sets
// both to missing value at start-up.
void setSetObjectNullValue(Value placeholder);
void setAddObjectOrNullObject(Value placeholder);

// Stores the value, or the placeholder when the value is absent (nullptr).
void setObjectOrNull(Dictionary& dict, const Value* value, Value key);
void addObjectOrNull(List& list, const Value* value);

// Most-recent-first list: removes every item equal to o, puts o in front, trims to maxCount.
void addObjectToFront(List& list, Value o, std::size_t maxCount);

}  // namespace kestrune
