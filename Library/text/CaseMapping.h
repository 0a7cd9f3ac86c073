#pragma once
// Locale-independent case mapping of UTF-8 text (ICU's root locale).

#include <string>
#include <string_view>

namespace kestrune {

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Every word's first letter upper-cased, the rest lower-cased (ICU's word break rules).
std::string capitalized(std::string_view text);

}  // namespace kestrune
