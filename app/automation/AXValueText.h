#pragma once
// The texts structured attribute values read as ("x=%g y=%g", "w=%g h=%g",
// "x=%g y=%g w=%g h=%g", "pos=%ld len=%ld"), and the reading of such a text back into a value of
// the kind an attribute holds, so that a value read from an element can be written back unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "platform/api/Accessibility.h"

namespace kestrune {

// The text of a point, size, rectangle or range; none for any other value.
std::optional<std::string> stringDescriptionOfAXValue(const platform::AXValue& value);

// The value to write for the text, in the kind of the sample (the attribute's current value, or
// its first item when that is a list): a structured value read from its form (single-precision
// numbers; every number of the form is needed), a text as itself, a number or truth value as the
// text's leading real number. A range whose attribute held a list is written as a one-item list.
// None when the text does not fit the form or the sample's kind cannot be written from a text.
std::optional<platform::AXValue> axValueFromText(const platform::AXValue& current, std::string_view text);

}  // namespace kestrune
