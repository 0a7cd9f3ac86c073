#pragma once
// Numbers read from the start of a text, as the platform's intValue and doubleValue read them:
// leading white space skipped, then an optional sign and digits; 0 when the text does not start
// with a number.

#include <cstdint>
#include <string_view>

namespace kestrune {

// Saturates at the 32-bit limits.
std::int32_t leadingIntegerValue(std::string_view text);
// Decimal or exponent notation in the C locale.
double leadingRealValue(std::string_view text);

}  // namespace kestrune
