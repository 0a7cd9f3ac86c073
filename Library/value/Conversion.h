#pragma once
// The two conversions between host values and descriptors, and the readings of a descriptor as a
// list or as a record that commands and the settings record use. Nothing else converts.

#include <optional>

#include "Library/value/Descriptor.h"
#include "Library/value/Value.h"

namespace kestrune {

// Host value to descriptor; nothing for a list with an item that converts to nothing, for a
// dictionary whose keys are not all texts or all codes, and for nesting beyond maxNestingDepth.
std::optional<Descriptor> descriptorFromValue(const Value& value);

// The number's descriptor, as descriptorFromValue makes it.
Descriptor descriptorFromNumber(const Number& number);

// Whether descriptorFromValue gives a descriptor, found without making one.
bool hasDescriptorForm(const Value& value);

// Descriptor to host value; nothing for a type with no host form and for nesting beyond
// maxNestingDepth. So do the two readings below.
std::optional<Value> valueFromDescriptor(const Descriptor& descriptor);

// A list gives its items, a record one item per field, any other value a one-item list; nothing
// when an item has no host form or when there is no descriptor at all.
std::optional<List> readAsList(const Descriptor* descriptor);

// A record gives its dictionary; any other value an empty dictionary when it has no items and
// nothing when it is a non-empty list (or absent).
std::optional<Dictionary> readAsRecord(const Descriptor* descriptor);

}  // namespace kestrune
