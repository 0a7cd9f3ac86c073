#pragma once
// The one nesting limit for values from outside: the script, the control channel, the defaults
// file and the script file's properties. Every conversion between values, descriptors and files
// recurses, so a bounded depth is what keeps a hostile input from overflowing the stack; since
// nothing deeper is ever held, everything the host writes it can read back.
//
// Levels count lists and records: a text is 0 levels, [1] is 1, {"a": [1]} is 2. A record's
// user-field list is part of its record, not a level of its own.

#include <cstddef>

#include "Library/value/Descriptor.h"
#include "Library/value/Value.h"

namespace kestrune {

inline constexpr std::size_t maxNestingDepth = 100;

// Each walks no deeper than limit + 1 levels, so it is safe on a value of any depth.
bool nestedDeeperThan(const Value& value, std::size_t limit);
bool nestedDeeperThan(const Descriptor& descriptor, std::size_t limit);

}  // namespace kestrune
