#pragma once
// The lexical pieces of CSS values in style="" and of HTML attribute values. libxml2 reads HTML
// but no CSS, and the few properties a styled title uses do not warrant a CSS engine, so the
// values are read here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The white space of HTML and CSS.
inline constexpr std::string_view htmlWhiteSpace = " \t\n\f\r";
bool isHtmlWhiteSpace(char c);

// Without the ASCII white space (space, tab, line feed, form feed, carriage return) at its ends.
std::string_view trimmedWhiteSpace(std::string_view text);

// ASCII letters lowered, other bytes kept: CSS keywords are ASCII and compared without case.
std::string asciiLowercased(std::string_view text);

// A number and the unit written right after it: "12.5px", "120%", "600". The unit is lowered,
// "%" for a percentage and empty for a plain number. Nothing for anything else, infinities and
// NaN included.
struct CSSDimension {
    double number = 0;
    std::string unit;
};
std::optional<CSSDimension> cssDimension(std::string_view text);

// The words of a value, split at white space and at any of `separators`; empty words are dropped.
std::vector<std::string_view> wordsOf(std::string_view text, std::string_view separators = "");

// The pieces between separators that stand outside quotes and parentheses, so that
// "a: 'x;y'; b: rgb(1,2,3)" splits at the one semicolon and "'A, B', C" at the one comma.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator);

}  // namespace kestrune
