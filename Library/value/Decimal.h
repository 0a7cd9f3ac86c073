#pragma once
// Base-10 floating point with 38 significant digits and exponents from -128 to 127, rounding half
// up (away from zero at the half): the arithmetic scripts get on stored numbers.
//
// Written by hand because no library at hand gives these results: Boost.Multiprecision's
// cpp_dec_float<38> carries more digits than it is asked for and never rounds to 38, and
// mpdecimal is not packaged for Debian 12. Exact intermediates use Boost's cpp_int; only the one
// final rounding and the range check are ours.
//
// A decimal is also a number kind of the host value (Value.h), so this header stays light: the
// mantissa is the compiler's 128-bit integer, and Boost appears only in Decimal.cpp.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune {

class Number;

enum class DecimalError { DivisionByZero, Overflow, Underflow, NotRepresentable };

std::string_view decimalErrorName(DecimalError error);

class Decimal;
using DecimalResult = std::variant<Decimal, DecimalError>;

class Decimal {
public:
    __extension__ typedef unsigned __int128 Mantissa;  // 38 digits need 127 bits

    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    Decimal() = default;

    // Integers exactly; reals by their shortest decimal form, so the stored 0.1 is 1e-1, not the
    // binary value's 55 digits. NaN, infinities and magnitudes out of range have no decimal.
    static DecimalResult fromNumber(const Number& number);
    // "[-]digits[.digits][e[+-]digits]".
    static DecimalResult parse(std::string_view text);

    bool isNegative() const { return negative_; }
    bool isZero() const { return mantissa_ == 0; }
    const Mantissa& mantissa() const { return mantissa_; }
    int exponent() const { return exponent_; }

    // The nearest 64-bit real.
    double toDouble() const;
    // Truncated toward zero, saturated to the 64-bit range.
    std::int64_t truncatedInt64() const;
    // "[-]<mantissa>e<exponent>", trailing zeros of the mantissa removed: "25e-1" for 2.5.
    std::string toString() const;
    // Plain decimal notation, every digit written out: "2.5", "-0.001", "1200".
    std::string plainText() const;

    // By value: 25e-1 and 250e-2 cannot both occur, as the mantissa never ends in a zero.
    friend std::strong_ordering compare(const Decimal& a, const Decimal& b);

    friend DecimalResult add(const Decimal& a, const Decimal& b);
    friend DecimalResult subtract(const Decimal& a, const Decimal& b);
    friend DecimalResult multiply(const Decimal& a, const Decimal& b);
    friend DecimalResult divide(const Decimal& a, const Decimal& b);

    friend bool operator==(const Decimal&, const Decimal&) = default;

private:
    friend struct DecimalRounding;  // Decimal.cpp: exact intermediates and the one rounding

    bool negative_ = false;
    Mantissa mantissa_ = 0;
    int exponent_ = 0;
};

std::strong_ordering compare(const Decimal& a, const Decimal& b);
DecimalResult add(const Decimal& a, const Decimal& b);
DecimalResult subtract(const Decimal& a, const Decimal& b);
DecimalResult multiply(const Decimal& a, const Decimal& b);
DecimalResult divide(const Decimal& a, const Decimal& b);

}  // namespace kestrune
