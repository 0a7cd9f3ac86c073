#pragma once
// The five matching primitives over ICU regular expressions. Texts are UTF-8 or UTF-16 (a lone
// surrogate in UTF-16 reads as U+FFFD, as in the text's UTF-8 form); patterns and results are UTF-8.
// Patterns are compiled with no option flags (a pattern may switch options on inline, as "(?i)"
// does) and the whole text is always searched. Every primitive answers nothing (nullopt) when the pattern does not
// compile or matching ran past the time limit; both are logged.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// True when the pattern matches somewhere in the text.
std::optional<bool> isMatchedByRegex(std::string_view text, std::string_view pattern);
std::optional<bool> isMatchedByRegex(std::u16string_view text, std::string_view pattern);

// The texts of all matches (group 0), in order; empty matches give empty texts.
std::optional<std::vector<std::string>> componentsMatchedByRegex(std::string_view text, std::string_view pattern);
std::optional<std::vector<std::string>> componentsMatchedByRegex(std::u16string_view text, std::string_view pattern);

// The text of group `capture` in the first match (0 is the whole match). Nothing when there is no
// match, the group did not take part, or the pattern has no such group.
std::optional<std::string> stringByMatching(std::string_view text, std::string_view pattern, int capture);
std::optional<std::string> stringByMatching(std::u16string_view text, std::string_view pattern, int capture);

// The texts of several groups of the first match, one result per requested group, each absent as in
// stringByMatching. Nothing at all only when the pattern failed.
std::optional<std::vector<std::optional<std::string>>> stringsByMatching(std::string_view text,
                                                                         std::string_view pattern,
                                                                         std::span<const int> captures);
std::optional<std::vector<std::optional<std::string>>> stringsByMatching(std::u16string_view text,
                                                                         std::string_view pattern,
                                                                         std::span<const int> captures);

// The pieces of the text between matches, each followed by the texts of the match's capture groups
// ("" for a group that did not take part); trailing empty pieces are dropped. No match gives the
// whole text; the empty text gives an empty list.
std::optional<std::vector<std::string>> componentsSeparatedByRegex(std::string_view text, std::string_view pattern);
std::optional<std::vector<std::string>> componentsSeparatedByRegex(std::u16string_view text, std::string_view pattern);

// Every match replaced by the template expanded with ICU's rules ("$n" inserts group n, "\" quotes
// the next character). Nothing when the template names a group the pattern lacks.
std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::string_view text, std::string_view pattern,
                                                               std::string_view replacement);
std::optional<std::string> stringByReplacingOccurrencesOfRegex(std::u16string_view text, std::string_view pattern,
                                                               std::string_view replacement);

}  // namespace kestrune
