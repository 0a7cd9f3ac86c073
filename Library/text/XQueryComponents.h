#pragma once
// Query-string parsing: "a=1&b=x+y&a=2" becomes the record a: {"1", "2"}, b: {"x y"}.

#include <string_view>

#include "Library/value/Value.h"

namespace kestrune {

// Pairs split at "&", key and value at "=" (a pair without "=" is skipped, text after a second "="
// dropped), both decoded ("+" as space, percent escapes as UTF-8). Every key maps to the list of its
// values in query order; keys keep their case. A pair that does not decode is skipped and logged.
Dictionary dictionaryFromQueryComponents(std::string_view query);

}  // namespace kestrune
