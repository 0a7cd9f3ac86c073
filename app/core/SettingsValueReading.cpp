/*
 * Reads loosely typed script values as integers, flags, seconds or text, and names a value's kind
 * for log lines. Flags are decided from the integer reading, and seconds given as text go through
 * the leading-number parser. An empty optional means the value cannot be used, which callers must
 * keep apart from a zero or a false that was really given.
 */
#include "app/core/SettingsValueReading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Library/text/NumericText.h"
#include "Library/value/Description.h"

namespace kestrune::settings {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view withoutLeadingWhiteSpace(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    return text;
}

}  // namespace

float leadingReal(std::string_view text) {
    text = withoutLeadingWhiteSpace(text);
    // from_chars takes no plus sign.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range either way: too large is an infinity, too small rounds to zero.
    if (error == std::errc::result_out_of_range) {
        // A range error leaves value unset, so the text is read again as a double to tell the two
        // cases apart: "1e-50" fits and rounds to 0, "1e39" exceeds a float and becomes infinity.
        const double wide = leadingRealValue(text);
        if (std::fabs(wide) <= std::numeric_limits<float>::max()) return float(wide);
        return wide < 0 ? -HUGE_VALF : HUGE_VALF;
    }
    // Trailing characters are ignored: " 2.5s" gives 2.5, and "abc" gives 0.
    return error == std::errc() ? value : 0.0f;
}

std::optional<std::int32_t> readInteger(const Value& value) {
    if (const Number* number = value.number()) return number->asInt32();
    if (const std::string* text = value.text()) return leadingIntegerValue(*text);
    return std::nullopt;
}

std::optional<bool> readFlag(const Value& value) {
    const auto integer = readInteger(value);
    // A list or a record gives nothing rather than false, so a stored setting is not switched off
    // by it.
    if (!integer) return std::nullopt;
    return *integer != 0;
}

std::optional<float> readSeconds(const Value& value) {
    float seconds = 0;
    if (const Number* number = value.number()) {
        // Beyond the 32-bit range the conversion itself is undefined.
        if (!(std::fabs(number->asDouble()) <= std::numeric_limits<float>::max())) return std::nullopt;
        // NaN has been refused too, because it fails the <= inside the negated test above.
        seconds = float(number->asDouble());
    } else if (const std::string* text = value.text()) {
        seconds = leadingReal(*text);
    } else {
        return std::nullopt;
    }
    // Catches text, which has no range test of its own: "1e39" arrives as infinity, and "inf" and
    // "nan" are accepted by from_chars.
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::optional<std::string> readText(const Value& value) {
    if (const std::string* text = value.text()) return *text;
    if (const Number* number = value.number()) return describeNumber(*number);
    return std::nullopt;
}

std::string_view kindName(const Value& value) {
    if (value.isMissingValue()) return "missing value";
    if (value.isText()) return "text";
    if (value.isNumber()) return "a number";
    if (value.isList()) return "a list";
    if (value.isDictionary()) return "a record";
    if (value.isNull()) return "null";
    return "a code";
}

}  // namespace kestrune::settings
