#pragma once
// printf-style formatting of one script-supplied format with one host-supplied argument. The format
// is checked first: it may hold "%%" anywhere and at most one conversion, of the argument's kind,
// with flags, width and precision; anything else (a text or pointer conversion, "%n", "*", a
// positional argument, a second conversion, a lone "%") gives nothing, so a format can never read
// an argument that was not passed. Numbers are written in the C locale whatever the user's locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Conversions d i o u x X.
std::optional<std::string> formatWithInteger(std::string_view format, std::int32_t argument);
// Conversions f F e E g G a A, optionally with the no-op length "l".
std::optional<std::string> formatWithReal(std::string_view format, double argument);

}  // namespace kestrune
