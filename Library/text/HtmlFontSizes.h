#pragma once
// Font sizes as HTML and CSS write them, in points. Relative sizes grow from the inherited size,
// or from the browsers' medium size when nothing set one.

#include <optional>
#include <string_view>

namespace kestrune {

// The browsers' medium size, 16px.
inline constexpr double mediumFontSize = 12.0;

// The size a relative size grows from.
inline double inheritedFontSize(std::optional<double> inherited) { return inherited.value_or(mediumFontSize); }

// <font size=>: 1 to 7 as the browsers draw them (10, 13, 16, 18, 24, 32, 48 px), "+n" and "-n"
// relative to 3; out-of-range values are clamped. Nothing when no number leads the value.
std::optional<double> htmlFontSize(std::string_view attribute);

// CSS font-size: a length (px at 0.75pt, pt, pc, in, cm, mm), em, rem or a percentage, or a
// keyword (medium, x-large, larger, ...). Nothing for anything else and for sizes not above zero.
std::optional<double> cssFontSize(std::string_view value, std::optional<double> inherited);

}  // namespace kestrune
