/*
 * Reads a style attribute and writes what it can understand into a TextStyle. The attribute is
 * split at semicolons, each declaration at its first colon, and the property name selects a
 * handler from a table. Declarations are applied in written order to the same style, so a later
 * one can replace what an earlier one set. Handlers change the style only for values they
 * recognise, which leaves the inherited value in place otherwise.
 */
#include "Library/text/HtmlInlineStyle.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "Library/text/HtmlCSSText.h"
#include "Library/text/HtmlColors.h"
#include "Library/text/HtmlFontSizes.h"

namespace kestrune {

namespace {

// Leading white space is dropped but one trailing space can remain, so the caller passes trimmed
// text.
std::string collapsedWhiteSpace(std::string_view text) {
    std::string collapsed;
    for (char c : text) {
        if (!isHtmlWhiteSpace(c))
            collapsed += c;
        else if (!collapsed.empty() && collapsed.back() != ' ')
            collapsed += ' ';
    }
    return collapsed;
}

void applyColor(std::string_view value, TextStyle& style) {
    if (auto color = cssColor(value)) style.color = std::move(color);
}

void applyFontSize(std::string_view value, TextStyle& style) {
    // The current size serves as the base for em, percentages and "larger".
    if (auto size = cssFontSize(value, style.fontSize)) style.fontSize = size;
}

void applyFontFamily(std::string_view value, TextStyle& style) {
    if (auto family = firstFontFamily(value)) style.fontFamily = std::move(family);
}

void applyFontWeight(std::string_view value, TextStyle& style) {
    const std::string weight = asciiLowercased(value);
    if (weight == "bold" || weight == "bolder") {
        style.bold = true;
    } else if (weight == "normal" || weight == "lighter") {
        style.bold = false;
    } else if (auto number = cssDimension(weight); number && number->unit.empty() && number->number >= 1 &&
                                                  number->number <= 1000) {
        // Numbers from 600 up are bold: "700" sets bold and "500" clears it. A number with a unit
        // or outside 1 to 1000 changes nothing.
        style.bold = number->number >= 600;
    }
}

void applyFontStyle(std::string_view value, TextStyle& style) {
    const std::string lowered = asciiLowercased(value);
    const auto given = wordsOf(lowered);
    if (given.empty()) return;
    // "oblique" may be followed by an angle.
    if (given.front() == "italic" || given.front() == "oblique") style.italic = true;
    // "normal" counts only when it stands alone, while "oblique 14deg" is accepted by its first
    // word.
    if (given.front() == "normal" && given.size() == 1) style.italic = false;
}

void applyTextDecoration(std::string_view value, TextStyle& style) {
    const std::string lowered = asciiLowercased(value);
    // Words are checked one by one, so "underline dotted red" sets the underline and the other
    // words are passed over.
    for (std::string_view word : wordsOf(lowered)) {
        if (word == "underline") style.underline = true;
        if (word == "line-through") style.strikethrough = true;
    }
}

// Handlers share one signature so that they fit the table. Names are lower-case, as
// applyDeclaration lowers the property before the search.
constexpr std::pair<std::string_view, void (*)(std::string_view, TextStyle&)> properties[] = {
    {"color", applyColor},
    {"font-size", applyFontSize},
    {"font-family", applyFontFamily},
    {"font-weight", applyFontWeight},
    {"font-style", applyFontStyle},
    {"text-decoration", applyTextDecoration},
    {"text-decoration-line", applyTextDecoration},
};

// "red !important" is "red": a style attribute has nothing of higher rank to win against.
std::string_view withoutImportant(std::string_view value) {
    const auto pieces = splitOutsideQuotes(value, '!');
    if (pieces.size() < 2 || asciiLowercased(trimmedWhiteSpace(pieces.back())) != "important") return value;
    // The piece after the "!" and the "!" itself are cut off. For "red !important" that is 14 - 9
    // - 1 = 4 characters, "red ", trimmed to "red".
    return trimmedWhiteSpace(value.substr(0, value.size() - pieces.back().size() - 1));
}

void applyDeclaration(std::string_view declaration, TextStyle& style) {
    const std::size_t colon = declaration.find(':');
    // Also skips the empty piece that follows a closing semicolon.
    if (colon == std::string_view::npos) return;
    const std::string property = asciiLowercased(trimmedWhiteSpace(declaration.substr(0, colon)));
    const std::string_view value = withoutImportant(trimmedWhiteSpace(declaration.substr(colon + 1)));
    const auto found = std::find_if(std::begin(properties), std::end(properties),
                                    [&](const auto& entry) { return entry.first == property; });
    // Handlers are not called with an empty value, so "color:" has no effect.
    if (found != std::end(properties) && !value.empty()) found->second(value, style);
}

}  // namespace

void applyInlineStyle(std::string_view declarations, TextStyle& style) {
    for (std::string_view declaration : splitOutsideQuotes(declarations, ';')) applyDeclaration(declaration, style);
}

std::optional<std::string> firstFontFamily(std::string_view families) {
    // The split yields at least one piece, so front() is valid even for an empty list. A comma
    // inside quotes does not split: "'A, B', C" gives A, B.
    const std::string_view first = trimmedWhiteSpace(splitOutsideQuotes(families, ',').front());
    if (first.empty()) return std::nullopt;
    std::string family;
    if (first.front() == '"' || first.front() == '\'') {
        // A quoted name is kept as written inside its quotes, even when the closing one is missing.
        const std::string_view inside = first.substr(1);
        family = std::string(inside.substr(0, inside.find(first.front())));
    } else {
        family = collapsedWhiteSpace(first);
    }
    // Catches quoted names that are empty or blank, which the earlier check on the unquoted text
    // lets through.
    if (trimmedWhiteSpace(family).empty()) return std::nullopt;
    return family;
}

}  // namespace kestrune
