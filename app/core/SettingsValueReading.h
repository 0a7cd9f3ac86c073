#pragma once
// How the settings record reads its values. Each reader gives nothing when the value is not of a
// kind the key can use; missing value is told apart so that the caller can ignore it quietly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune::settings {

// The leading real of a text, as floatValue reads it; 0 when it does not start with a number.
float leadingReal(std::string_view text);

// flag: a number, a boolean or a text, on when its integer value is non-zero.
std::optional<bool> readFlag(const Value& value);
// integer: read like a flag, as a 32-bit integer.
std::optional<std::int32_t> readInteger(const Value& value);
// seconds: a number or a text, as a 32-bit real; not-a-number and infinities are not usable.
std::optional<float> readSeconds(const Value& value);
// text: a text; a number reads as its decimal form, which is what a script returning a count
// as a title means.
std::optional<std::string> readText(const Value& value);

// The kind with its article ("a list"), for log lines about values a key cannot use.
std::string_view kindName(const Value& value);

}  // namespace kestrune::settings
