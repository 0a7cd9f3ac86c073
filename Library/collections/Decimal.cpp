#include "Library/collections/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestrune {

namespace {

using Exact = boost::multiprecision::cpp_int;

// n must not be negative: the cast to unsigned would turn it into an enormous power.
Exact powerOfTen(std::int64_t n) { return boost::multiprecision::pow(Exact(10), unsigned(n)); }

std::int64_t digitCount(const Exact& magnitude) {
    return magnitude == 0 ? 0 : std::int64_t(magnitude.str().size());
}

// Half up on the magnitude: the dropped part decides alone, a half rounds away from zero.
Exact roundedDroppingDigits(const Exact& magnitude, std::int64_t drop) {
    // Dropping one digit from 25 gives quotient 2 and remainder 5, which reaches the half of 5, so
    // the result is 3; 24 gives 2.
    const Exact divisor = powerOfTen(drop);
    Exact quotient = magnitude / divisor;
    const Exact remainder = magnitude % divisor;
    const Exact half = divisor / 2;  // exact: the divisor is a power of ten, at least 10
    if (remainder >= half) ++quotient;
    return quotient;
}

// A Float32 is printed as a float, so it gives "0.1" and not the longer digits its widened double
// would show.
std::string shortestForm(const Number& number) {
    char buffer[64];
    const double d = number.asDouble();
    const auto result = number.kind() == NumberKind::Float32 ? std::to_chars(buffer, buffer + sizeof buffer, float(d))
                                                             : std::to_chars(buffer, buffer + sizeof buffer, d);
    // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string_view decimalErrorName(DecimalError error) {
    switch (error) {
    case DecimalError::DivisionByZero: return "division by zero";
    case DecimalError::Overflow: return "overflow";
    case DecimalError::Underflow: return "underflow";
    case DecimalError::NotRepresentable: return "not a decimal number";
    }
    return "decimal error";
}

// Takes a magnitude that is not negative. Zero has a single form, without sign or exponent, and
// other values lose their trailing zeros, so equal values end up with equal fields.
DecimalResult Decimal::normalised(bool negative, Exact magnitude, std::int64_t exponent) {
    if (magnitude == 0) return Decimal();
    const std::int64_t digits = digitCount(magnitude);
    // One rounding for both limits, never two in a row: rounding twice can round a value that
    // lies just under a half up.
    const std::int64_t drop = std::max<std::int64_t>({digits - kMaxDigits, kMinExponent - exponent, 0});
    // The value is then below a tenth of the last kept place, as 9 with two digits dropped is
    // 0.09, and cannot round up to 1. When drop equals digits it still can: 7 with one digit
    // dropped becomes 1.
    if (drop > digits) return DecimalError::Underflow;
    if (drop > 0) {
        magnitude = roundedDroppingDigits(magnitude, drop);
        exponent += drop;
        if (magnitude == 0) return DecimalError::Underflow;
    }
    // Ends because the magnitude is not zero here. It also repairs a carry: 999 rounded up to 1000
    // has one digit too many until its zeros are stripped.
    while (magnitude % 10 == 0) {
        magnitude /= 10;
        ++exponent;
    }
    if (exponent > kMaxExponent) {
        // Spare digits can absorb an exponent that is too large: 5 with an exponent two above the
        // limit becomes 500 at the limit. Overflow is reported when the padding zeros would not
        // fit.
        const std::int64_t shift = exponent - kMaxExponent;
        if (shift > kMaxDigits - digitCount(magnitude)) return DecimalError::Overflow;
        magnitude *= powerOfTen(shift);
        exponent = kMaxExponent;
    }
    Decimal result;
    result.negative_ = negative;
    result.mantissa_ = Mantissa(magnitude);
    result.exponent_ = int(exponent);
    return result;
}

DecimalResult Decimal::fromNumber(const Number& number) {
    if (!number.isReal()) {
        const std::int64_t i = number.asInt64();
        // Written so that the most negative 64-bit integer does not overflow.
        const std::uint64_t magnitude = i < 0 ? std::uint64_t(-(i + 1)) + 1 : std::uint64_t(i);
        return normalised(i < 0, Exact(magnitude), 0);
    }
    if (!std::isfinite(number.asDouble())) return DecimalError::NotRepresentable;
    // The shortest text makes the double 0.1 exactly 1e-1, instead of the long expansion of its
    // binary value.
    return parse(shortestForm(number));
}

// The whole text must be used up, so spaces or trailing characters are refused. "12.50e3" collects
// the digits 1250 with two in the fraction, giving 1250 with exponent 3 - 2 = 1, which normalised
// turns into 125 with exponent 2.
DecimalResult Decimal::parse(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::string digits;
    std::int64_t fractionDigits = 0;
    bool inFraction = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            digits += c;
            if (inFraction) ++fractionDigits;
        } else if (c == '.' && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (digits.empty()) return DecimalError::NotRepresentable;
    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        // from_chars accepts a minus sign but not a plus.
        if (at < text.size() && text[at] == '+') ++at;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), exponent);
        if (error != std::errc() || end == text.data() + at) return DecimalError::NotRepresentable;
        at = std::size_t(end - text.data());
    }
    if (at != text.size()) return DecimalError::NotRepresentable;
    // Far outside the range whatever the digits; keeps the powers of ten below small.
    constexpr std::int64_t kExponentLimit = 100000;
    if (exponent > kExponentLimit || exponent < -kExponentLimit) {
        if (digits.find_first_not_of('0') == std::string::npos) return Decimal();
        return exponent > 0 ? DecimalError::Overflow : DecimalError::Underflow;
    }

    // cpp_int reads a leading zero as an octal prefix.
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return Decimal();
    return normalised(negative, Exact(digits.substr(firstSignificant)), exponent - fractionDigits);
}

// Reading the text back gives the nearest double in one rounding; multiplying by a power of ten in
// doubles could round several times.
double Decimal::toDouble() const {
    const std::string text = toString();
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

// Writes -1.25 as "-125e-2", a form that parse accepts.
std::string Decimal::toString() const {
    return (negative_ ? "-" : "") + mantissa_.str() + "e" + std::to_string(exponent_);
}

// Aligns both operands to the smaller exponent, which only multiplies and so loses nothing. For
// 1.5 + 20, 15e-1 and 2e1 become 15 and 200, and the total is 215 with exponent -1.
DecimalResult Decimal::sum(const Decimal& a, bool negateB, const Decimal& b) {
    const int exponent = std::min(a.exponent_, b.exponent_);
    const Exact alignedA = Exact(a.mantissa_) * powerOfTen(a.exponent_ - exponent);
    const Exact alignedB = Exact(b.mantissa_) * powerOfTen(b.exponent_ - exponent);
    const Exact total = (a.negative_ ? -alignedA : alignedA) + ((b.negative_ != negateB) ? -alignedB : alignedB);
    return normalised(total < 0, boost::multiprecision::abs(total), exponent);
}

DecimalResult add(const Decimal& a, const Decimal& b) { return Decimal::sum(a, false, b); }

DecimalResult subtract(const Decimal& a, const Decimal& b) { return Decimal::sum(a, true, b); }

// The full product is formed first, so the result is rounded once, in normalised.
DecimalResult multiply(const Decimal& a, const Decimal& b) {
    return Decimal::normalised(a.negative_ != b.negative_, Decimal::Exact(a.mantissa_) * Decimal::Exact(b.mantissa_),
                               std::int64_t(a.exponent_) + b.exponent_);
}

DecimalResult divide(const Decimal& a, const Decimal& b) {
    if (b.isZero()) return DecimalError::DivisionByZero;
    if (a.isZero()) return Decimal();
    // A quotient of at least 39 digits: the digits past the 38th decide the rounding, so the
    // remainder of the integer division never can.
    const std::int64_t scale = 39 + digitCount(Decimal::Exact(b.mantissa_)) - digitCount(Decimal::Exact(a.mantissa_));
    const Decimal::Exact quotient = Decimal::Exact(a.mantissa_) * powerOfTen(scale) / Decimal::Exact(b.mantissa_);
    return Decimal::normalised(a.negative_ != b.negative_, quotient, std::int64_t(a.exponent_) - b.exponent_ - scale);
}

}  // namespace kestrune
