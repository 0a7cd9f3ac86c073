/*
 * Reads a number from the start of a text and ignores what follows it. Integers are accumulated
 * digit by digit with saturation, while reals are first measured by a small scanner and only the
 * accepted prefix goes to the C library. Both readers skip leading white space first, and both
 * give 0 when no digits are found.
 */
#include "Library/text/NumericText.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace kestrune {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view withoutLeadingSpace(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t digitsFrom(std::string_view text, std::size_t at) {
    while (at < text.size() && isDigit(text[at])) ++at;
    return at;
}

// The length of the leading [sign] digits [. digits] [e [sign] digits], so that strtod never
// sees the hexadecimal, "inf" and "nan" forms it would otherwise accept.
std::size_t decimalPrefixLength(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t integerStart = at;
    at = digitsFrom(text, at);
    // Remembers whether there were digits before the point, since a number needs them on at least
    // one side of it.
    bool hasDigits = at > integerStart;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fractionStart = at + 1;
        const std::size_t fractionEnd = digitsFrom(text, fractionStart);
        // "5." takes the point along and has length 2, ".5" has length 2, and a lone "." is not
        // consumed.
        if (hasDigits || fractionEnd > fractionStart) at = fractionEnd;
        hasDigits = hasDigits || fractionEnd > fractionStart;
    }
    if (!hasDigits) return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const std::size_t exponentEnd = digitsFrom(text, exponent);
        // The exponent is taken only with digits: "3e+" stays at length 1 and reads as 3.
        if (exponentEnd > exponent) at = exponentEnd;
    }
    return at;
}

}  // namespace

std::int32_t leadingIntegerValue(std::string_view text) {
    text = withoutLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    // One above the 32-bit maximum, so that -2147483648 can be reached.
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Capping at every step keeps the next multiplication well inside 64 bits, however many
        // digits follow.
        value = std::min(value * 10 + (c - '0'), kLimit);
    }
    if (negative) value = -value;
    // Only a positive value at the cap gets here: 2147483648 becomes 2147483647.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(value);
}

double leadingRealValue(std::string_view text) {
    // Created once and kept for the life of the process, so a point is the decimal sign whatever
    // locale the process has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    text = withoutLeadingSpace(text);
    // A view has no terminating zero, which strtod_l needs. An empty prefix gives an empty string,
    // read as 0.
    const std::string terminated(text.substr(0, decimalPrefixLength(text)));
    return strtod_l(terminated.c_str(), nullptr, cLocale);
}

}  // namespace kestrune
