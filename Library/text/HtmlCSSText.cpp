/*
 * Cuts CSS and HTML attribute values into trimmed text, words, separated pieces and numbers with
 * units. Most results are views into the caller's text, which must outlive them; only lowered text
 * and a dimension's unit are copies. cssDimension trims its input itself, while the splitting
 * functions leave white space handling as their own rules have it.
 */
#include "Library/text/HtmlCSSText.h"

#include <charconv>
#include <cmath>

namespace kestrune {

bool isHtmlWhiteSpace(char c) { return htmlWhiteSpace.find(c) != std::string_view::npos; }

std::string_view trimmedWhiteSpace(std::string_view text) {
    while (!text.empty() && isHtmlWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isHtmlWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lowered;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An empty unit passes, which is how a plain number such as "600" is accepted.
bool isUnit(std::string_view unit) {
    if (unit == "%") return true;
    for (char c : unit)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

}  // namespace

std::optional<CSSDimension> cssDimension(std::string_view text) {
    text = trimmedWhiteSpace(text);
    // from_chars takes no "+" and would take "inf" and "nan"; CSS numbers start with a digit or "."
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    // Looks at the character after an optional minus, which turns away "", "-" and "-inf" before
    // from_chars sees them.
    if (text.size() <= digits || !(isDigit(text[digits]) || text[digits] == '.')) return std::nullopt;
    CSSDimension dimension;
    // An "e" counts as an exponent only when digits follow, so "1.5em" stops after 1.5 and leaves
    // "em" as the unit.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dimension.number);
    if (error != std::errc() || !std::isfinite(dimension.number)) return std::nullopt;
    const std::string_view unit(end, std::size_t(text.data() + text.size() - end));
    if (!isUnit(unit)) return std::nullopt;
    dimension.unit = asciiLowercased(unit);
    return dimension;
}

std::vector<std::string_view> wordsOf(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // The index runs one past the last character so that the end closes the final word; the size
    // test comes first and keeps text[i] in range.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool separates = i == text.size() || isHtmlWhiteSpace(text[i]) ||
                               separators.find(text[i]) != std::string_view::npos;
        if (!separates) continue;
        if (i > start) words.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return words;
}

std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    char quote = 0;
    int parentheses = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes only the same quote character has a meaning, so an unclosed quote takes in
        // the rest of the text.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++parentheses;
        } else if (c == ')' && parentheses > 0) {
            --parentheses;
        } else if (c == separator && parentheses == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when empty: "a;" gives "a" and "", and empty text gives one
    // empty piece. Callers may therefore use front() and back() without a check.
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace kestrune
