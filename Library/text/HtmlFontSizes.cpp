/*
 * Turns the font sizes of HTML attributes and CSS values into points. htmlFontSize picks one of
 * seven fixed steps, while cssFontSize tries the value first as a number with a unit and then as a
 * keyword, working out relative ones from the inherited size. An empty result means the value
 * could not be used, and the caller decides what to keep.
 */
#include "Library/text/HtmlFontSizes.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "Library/text/HtmlCSSText.h"

namespace kestrune {

namespace {

constexpr double pointsPerPixel = 0.75;
// What browsers scale by for "larger" and "smaller", and so for <big> and <small>.
constexpr double relativeStep = 1.2;

// Indexed by size - 1; size 3, the base of relative values, is 16 pixels or 12 points.
constexpr double htmlSizePixels[] = {10, 13, 16, 18, 24, 32, 48};

constexpr std::pair<std::string_view, double> keywordPixels[] = {
    {"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
    {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48},
};

// Points in one of each unit: an inch is 72 points and 2.54 cm, so "2.54cm" gives 72.
constexpr std::pair<std::string_view, double> pointsPerUnit[] = {
    {"px", pointsPerPixel}, {"pt", 1}, {"pc", 12}, {"in", 72}, {"cm", 72 / 2.54}, {"mm", 72 / 25.4},
};

// Keys must match exactly, so callers pass them lowered.
template <typename Table>
std::optional<double> lookUp(const Table& table, std::string_view key) {
    const auto found =
        std::find_if(std::begin(table), std::end(table), [&](const auto& entry) { return entry.first == key; });
    if (found == std::end(table)) return std::nullopt;
    return found->second;
}

std::optional<double> keywordSize(std::string_view keyword, double inherited) {
    if (keyword == "larger") return inherited * relativeStep;
    if (keyword == "smaller") return inherited / relativeStep;
    if (auto pixels = lookUp(keywordPixels, keyword)) return *pixels * pointsPerPixel;
    return std::nullopt;
}

std::optional<double> dimensionSize(const CSSDimension& size, double inherited) {
    if (size.unit == "em") return size.number * inherited;
    if (size.unit == "rem") return size.number * mediumFontSize;
    if (size.unit == "%") return size.number / 100 * inherited;
    if (auto points = lookUp(pointsPerUnit, size.unit)) return size.number * *points;
    // Reached by unknown units and by plain numbers, whose unit is empty: "12" is not a CSS size.
    return std::nullopt;
}

}  // namespace

std::optional<double> htmlFontSize(std::string_view attribute) {
    attribute = trimmedWhiteSpace(attribute);
    const bool relative = !attribute.empty() && (attribute.front() == '+' || attribute.front() == '-');
    const bool negative = relative && attribute.front() == '-';
    if (relative) attribute.remove_prefix(1);
    int number = 0;
    // Browsers read the digits that lead the value and ignore what follows ("3px" is 3).
    const std::errc error = std::from_chars(attribute.data(), attribute.data() + attribute.size(), number).ec;
    if (error == std::errc::invalid_argument) return std::nullopt;
    // from_chars leaves number unchanged on overflow, so 7 stands in: "+" then gives 10, clamped
    // to 7, and "-" gives -4, clamped to 1.
    if (error == std::errc::result_out_of_range) number = 7;
    // "+2" becomes 3 + 2 = 5, the 24 pixel step, which is 18 points.
    const int size = std::clamp(relative ? 3 + (negative ? -number : number) : number, 1, 7);
    return htmlSizePixels[size - 1] * pointsPerPixel;
}

std::optional<double> cssFontSize(std::string_view value, std::optional<double> inherited) {
    const std::string lowered = asciiLowercased(trimmedWhiteSpace(value));
    const double base = inheritedFontSize(inherited);
    std::optional<double> size;
    // Keywords start with a letter and so never parse as a dimension. A dimension with an unknown
    // unit is not tried as a keyword.
    if (auto dimension = cssDimension(lowered))
        size = dimensionSize(*dimension, base);
    else
        size = keywordSize(lowered, base);
    // Text at a size of zero or less cannot be seen; such a size is taken for a mistake.
    if (size && *size <= 0) return std::nullopt;
    return size;
}

}  // namespace kestrune
