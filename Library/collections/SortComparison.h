#pragma once
// The four comparisons scripts name for sorting and comparing: "compare" (Unicode character
// order, case-sensitive), "caseInsensitiveCompare", "localizedCaseInsensitiveCompare" and
// "localizedStandardCompare" (the user's language rules, digit runs compared as numbers).
// The user's language is ICU's default locale, which it takes from LC_ALL, LC_MESSAGES or LANG.

#include <optional>
#include <string_view>

#include "Library/value/Value.h"

namespace kestrune {

enum class SortComparison { Compare, CaseInsensitive, LocalizedCaseInsensitive, LocalizedStandard };

// The comparison an option value names, compared exactly, case included; nothing otherwise.
std::optional<SortComparison> sortComparisonNamed(const Value& option);

// Sorts ascending. Texts are ordered by the comparison, numbers by value under every comparison.
// Items that cannot be ordered together (texts mixed with numbers, lists, records, codes) leave
// the list as it was and answer false.
bool sortValues(List& items, SortComparison comparison);

// -1, 0 or 1 as a orders before, equal to or after b; nothing when the comparison cannot be made
// (the locale's collation failed to open).
std::optional<int> compareTexts(std::string_view a, std::string_view b, SortComparison comparison);

}  // namespace kestrune
