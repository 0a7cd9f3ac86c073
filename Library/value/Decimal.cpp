/*
 * Does decimal arithmetic on a sign, an integer mantissa and a power of ten. Each operation widens
 * the mantissas to unbounded integers, computes there, and hands the result to
 * DecimalRounding::normalised, which rounds once and brings it into range. Numbers and text enter
 * by the same route, apart from zeros and errors settled earlier. Failures come back as a
 * DecimalError in the result.
 */
#include "Library/value/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <boost/multiprecision/cpp_int.hpp>

#include "Library/value/Value.h"

namespace kestrune {

namespace {

using Exact = boost::multiprecision::cpp_int;

// Goes through two 64-bit halves, the high one shifted up before the low one is merged in.
Exact exactOf(const Decimal::Mantissa& mantissa) {
    Exact exact = std::uint64_t(mantissa >> 64);
    exact <<= 64;
    exact |= std::uint64_t(mantissa);
    return exact;
}

// Needs a magnitude that is not negative and is below 2^128. 38 digits fit, since 10^38 is less
// than 2^128.
Decimal::Mantissa mantissaOf(const Exact& exact) {
    const Exact low = exact & std::numeric_limits<std::uint64_t>::max();
    const Exact high = exact >> 64;
    return (Decimal::Mantissa(high.convert_to<std::uint64_t>()) << 64) | low.convert_to<std::uint64_t>();
}

// n must not be negative: the conversion to unsigned would turn it into a huge power.
Exact powerOfTen(std::int64_t n) { return boost::multiprecision::pow(Exact(10), unsigned(n)); }

std::int64_t digitCount(const Exact& magnitude) {
    // Zero counts as no digits, although its text is "0".
    return magnitude == 0 ? 0 : std::int64_t(magnitude.str().size());
}

// Half up on the magnitude: the dropped part decides alone, a half rounds away from zero.
Exact roundedDroppingDigits(const Exact& magnitude, std::int64_t drop) {
    const Exact divisor = powerOfTen(drop);
    Exact quotient = magnitude / divisor;
    const Exact remainder = magnitude % divisor;
    const Exact half = divisor / 2;  // exact: the divisor is a power of ten, at least 10
    if (remainder >= half) ++quotient;
    return quotient;
}

std::string shortestForm(const Number& number) {
    char buffer[64];
    const double d = number.asDouble();
    // A 32-bit real is printed as one, so 0.1f gives "0.1" and not the longer digits of its 64-bit
    // value.
    const auto result = number.kind() == NumberKind::Float32 ? std::to_chars(buffer, buffer + sizeof buffer, float(d))
                                                             : std::to_chars(buffer, buffer + sizeof buffer, d);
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

struct DecimalRounding {
    // Rounds an exact magnitude * 10^exponent once to the representable range.
    static DecimalResult normalised(bool negative, Exact magnitude, std::int64_t exponent);
    static DecimalResult sum(const Decimal& a, bool negateB, const Decimal& b);
};

DecimalResult DecimalRounding::normalised(bool negative, Exact magnitude, std::int64_t exponent) {
    // The sign is dropped with the value, so there is no negative zero for compare to tell from
    // zero.
    if (magnitude == 0) return Decimal();
    const std::int64_t digits = digitCount(magnitude);
    // One rounding for both limits, never two in a row: rounding twice can round a value that
    // lies just under a half up.
    const std::int64_t drop =
        std::max<std::int64_t>({digits - Decimal::kMaxDigits, Decimal::kMinExponent - exponent, 0});
    // The value is then below a tenth of the smallest unit and would round to zero: 99 with three
    // digits to drop is 0.099. Leaving here also avoids building a large power of ten.
    if (drop > digits) return DecimalError::Underflow;
    if (drop > 0) {
        magnitude = roundedDroppingDigits(magnitude, drop);
        exponent += drop;
        // With as many digits dropped as there are, the result is 1 or 0: 7 rounds up to 1 and
        // stays, 4 rounds to 0 and underflows.
        if (magnitude == 0) return DecimalError::Underflow;
    }
    // Gives each value a single form, 1200 becoming 12 with exponent 2, and takes back the extra
    // digit of a rounding carry. It ends because the magnitude is not zero here.
    while (magnitude % 10 == 0) {
        magnitude /= 10;
        ++exponent;
    }
    // Too large an exponent can move into unused digits: 5 with an exponent two above the limit
    // becomes 500 at the limit. It overflows only when the digits run out.
    if (exponent > Decimal::kMaxExponent) {
        const std::int64_t shift = exponent - Decimal::kMaxExponent;
        if (shift > Decimal::kMaxDigits - digitCount(magnitude)) return DecimalError::Overflow;
        magnitude *= powerOfTen(shift);
        exponent = Decimal::kMaxExponent;
    }
    Decimal result;
    result.negative_ = negative;
    result.mantissa_ = mantissaOf(magnitude);
    result.exponent_ = int(exponent);
    return result;
}

DecimalResult Decimal::fromNumber(const Number& number) {
    if (const Decimal* decimal = number.decimal()) return *decimal;
    if (!number.isReal()) {
        const std::int64_t i = number.asInt64();
        // Written so that the most negative 64-bit integer does not overflow.
        const std::uint64_t magnitude = i < 0 ? std::uint64_t(-(i + 1)) + 1 : std::uint64_t(i);
        return DecimalRounding::normalised(i < 0, Exact(magnitude), 0);
    }
    if (!std::isfinite(number.asDouble())) return DecimalError::NotRepresentable;
    // Going through the shortest text makes the real 0.1 exactly 1e-1, not the long expansion of
    // its binary value.
    return parse(shortestForm(number));
}

// Gathers the digits without the point and counts those after it. "-12.50e3" gives digits 1250,
// two of them fractional, and exponent 3, so 1250 * 10^1, which normalised stores as 125 * 10^2.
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
    // ".5" and "5." pass, while a lone "." or sign has no digits and is refused.
    if (digits.empty()) return DecimalError::NotRepresentable;
    std::int64_t exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        // from_chars takes a minus sign but not a plus.
        if (at < text.size() && text[at] == '+') ++at;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), exponent);
        if (error != std::errc() || end == text.data() + at) return DecimalError::NotRepresentable;
        at = std::size_t(end - text.data());
    }
    if (at != text.size()) return DecimalError::NotRepresentable;
    // Far outside the range whatever the digits; keeps the powers of ten below small.
    constexpr std::int64_t kExponentLimit = 100000;
    if (exponent > kExponentLimit || exponent < -kExponentLimit) {
        // A zero stays zero whatever its exponent, so it must not be reported as out of range.
        if (digits.find_first_not_of('0') == std::string::npos) return Decimal();
        return exponent > 0 ? DecimalError::Overflow : DecimalError::Underflow;
    }

    // cpp_int reads a leading zero as an octal prefix.
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return Decimal();
    return DecimalRounding::normalised(negative, Exact(digits.substr(firstSignificant)), exponent - fractionDigits);
}

// Reading the text form back rounds once to the nearest real; scaling by a power of ten in
// floating point could round more than once.
double Decimal::toDouble() const {
    const std::string text = toString();
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

std::int64_t Decimal::truncatedInt64() const {
    // The mantissa has at most kMaxDigits digits, so the value is below 1, and the large power of
    // ten is avoided.
    if (exponent_ < -kMaxDigits) return 0;
    const Exact magnitude = exponent_ >= 0 ? exactOf(mantissa_) * powerOfTen(exponent_)
                                           : exactOf(mantissa_) / powerOfTen(-std::int64_t(exponent_));
    const Exact value = negative_ ? Exact(-magnitude) : magnitude;
    // Values beyond 64 bits are held at the nearest end of the range.
    if (value > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (value < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return value.convert_to<std::int64_t>();
}

std::string Decimal::toString() const {
    return (negative_ ? "-" : "") + exactOf(mantissa_).str() + "e" + std::to_string(exponent_);
}

std::string Decimal::plainText() const {
    std::string digits = exactOf(mantissa_).str();
    if (exponent_ >= 0) {
        if (!isZero()) digits.append(std::size_t(exponent_), '0');
    } else {
        const std::size_t fraction = std::size_t(-std::int64_t(exponent_));
        // Pads so that a digit stands before the point: 5 with exponent -3 becomes "0005", then
        // "0.005".
        if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
        digits.insert(digits.size() - fraction, 1, '.');
    }
    return negative_ ? "-" + digits : digits;
}

std::strong_ordering compare(const Decimal& a, const Decimal& b) {
    if (a.negative_ != b.negative_) return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
    // Both are scaled to the smaller exponent, which keeps them whole: 12 * 10^1 against 119
    // becomes 120 against 119.
    const int exponent = std::min(a.exponent_, b.exponent_);
    const Exact alignedA = exactOf(a.mantissa_) * powerOfTen(a.exponent_ - exponent);
    const Exact alignedB = exactOf(b.mantissa_) * powerOfTen(b.exponent_ - exponent);
    const std::strong_ordering magnitude =
        alignedA < alignedB ? std::strong_ordering::less
                            : (alignedA == alignedB ? std::strong_ordering::equal : std::strong_ordering::greater);
    // Of two negatives the larger magnitude is the smaller number; comparing 0 with the ordering
    // reverses it.
    return a.negative_ ? 0 <=> magnitude : magnitude;
}

DecimalResult DecimalRounding::sum(const Decimal& a, bool negateB, const Decimal& b) {
    const int exponent = std::min(a.exponent_, b.exponent_);
    const Exact alignedA = exactOf(a.mantissa_) * powerOfTen(a.exponent_ - exponent);
    const Exact alignedB = exactOf(b.mantissa_) * powerOfTen(b.exponent_ - exponent);
    // The sum is exact, so cancelling digits lose nothing before the one rounding. negateB flips
    // the sign of b, which lets subtract share this code.
    const Exact total = (a.negative_ ? -alignedA : alignedA) + ((b.negative_ != negateB) ? -alignedB : alignedB);
    return normalised(total < 0, boost::multiprecision::abs(total), exponent);
}

DecimalResult add(const Decimal& a, const Decimal& b) { return DecimalRounding::sum(a, false, b); }

DecimalResult subtract(const Decimal& a, const Decimal& b) { return DecimalRounding::sum(a, true, b); }

DecimalResult multiply(const Decimal& a, const Decimal& b) {
    // The product may have twice the digits of its factors; it is kept whole until normalised
    // rounds it.
    return DecimalRounding::normalised(a.negative_ != b.negative_, exactOf(a.mantissa_) * exactOf(b.mantissa_),
                                       std::int64_t(a.exponent_) + b.exponent_);
}

DecimalResult divide(const Decimal& a, const Decimal& b) {
    // Tested before the zero dividend, so 0 / 0 is a division by zero.
    if (b.isZero()) return DecimalError::DivisionByZero;
    if (a.isZero()) return Decimal();
    // A quotient of at least 39 digits: the digits past the 38th decide the rounding, so the
    // remainder of the integer division never can.
    const std::int64_t scale = 39 + digitCount(exactOf(b.mantissa_)) - digitCount(exactOf(a.mantissa_));
    const Exact quotient = exactOf(a.mantissa_) * powerOfTen(scale) / exactOf(b.mantissa_);
    return DecimalRounding::normalised(a.negative_ != b.negative_, quotient,
                                       std::int64_t(a.exponent_) - b.exponent_ - scale);
}

}  // namespace kestrune
