/*
 * Checks decimal arithmetic, parsing and conversion to and from binary numbers, mostly by
 * comparing exact text. Operations return either a Decimal or an error, and a helper turns both
 * into a string so that one table can hold results and failures side by side. The rows concentrate
 * on the limits: 38 digits, and exponents from -128 to 127.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Library/value/Value.h"

using namespace kestrune;

namespace {

// Reports bad input as a non-fatal failure, since fatal assertions need a void function, and
// returns a default Decimal so that the calling expression can still finish.
Decimal dec(const std::string& text) {
    DecimalResult r = Decimal::parse(text);
    if (!std::holds_alternative<Decimal>(r)) ADD_FAILURE() << text << " did not parse";
    return std::holds_alternative<Decimal>(r) ? std::get<Decimal>(r) : Decimal();
}

// Text is whole digits and a power of ten, so 2.5 shows as 25e-1.
std::string shown(const DecimalResult& r) {
    if (const Decimal* d = std::get_if<Decimal>(&r)) return d->toString();
    return std::string(decimalErrorName(std::get<DecimalError>(r)));
}

const std::string kNines38(38, '9');

}  // namespace

TEST(Decimal, ArithmeticRoundsOnceToThirtyEightDigitsHalfUp) {
    struct Case {
        const char* what;
        DecimalResult result;
        std::string expected;
    };
    // At the top, 1e127 * 10 would need exponent 128, so a zero moves into the digits as 10e127;
    // 38 nines leave no room for one and overflow. At the bottom, 1e-128 / 2 is half a unit and
    // rounds up to 1e-128, while a tenth of a unit rounds to zero and is an underflow.
    const Case cases[] = {
        {"2 + 3", add(dec("2"), dec("3")), "5e0"},
        {"0.1 + 0.2", add(dec("0.1"), dec("0.2")), "3e-1"},
        {"10 / 4", divide(dec("10"), dec("4")), "25e-1"},
        {"10 - 12", subtract(dec("10"), dec("12")), "-2e0"},
        {"5 - 5 is an unsigned zero", subtract(dec("5"), dec("5")), "0e0"},
        {"-2 * 3", multiply(dec("-2"), dec("3")), "-6e0"},
        {"1 / 3", divide(dec("1"), dec("3")), std::string(38, '3') + "e-38"},
        {"2 / 3 rounds the last digit up", divide(dec("2"), dec("3")), std::string(37, '6') + "7e-38"},
        {"-2 / 3 rounds away from zero", divide(dec("-2"), dec("3")), "-" + std::string(37, '6') + "7e-38"},
        {"a half carries into a new digit", add(dec(kNines38), dec("0.5")), "1e38"},
        {"under a half is dropped", add(dec(kNines38), dec("0.49")), kNines38 + "e0"},
        {"a negative half rounds away from zero", subtract(dec("-" + kNines38), dec("0.5")), "-1e38"},
        {"a far smaller addend is rounded away", add(dec("1e100"), dec("1e-100")), "1e100"},
        {"a far smaller subtrahend is rounded away", subtract(dec("1e100"), dec("1e-100")), "1e100"},
        {"the top exponent takes trailing zeros", multiply(dec("1e127"), dec("10")), "10e127"},
        {"past the top exponent", multiply(dec(kNines38 + "e127"), dec("10")), "overflow"},
        {"division by zero", divide(dec("1"), dec("0")), "division by zero"},
        {"zero divided", divide(dec("0"), dec("7")), "0e0"},
        {"half the smallest rounds up to it", divide(dec("1e-128"), dec("2")), "1e-128"},
        {"a tenth of the smallest is lost", divide(dec("1e-128"), dec("10")), "underflow"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.result), c.expected) << c.what;
}

TEST(Decimal, RoundsOnceWhenBothDigitCountAndExponentLimitCut) {
    // 1.44999...95e-127 keeps two digits at exponent -128. Rounding first to 38 digits and then
    // again would carry the 5 up and give 1.5e-127.
    const std::string digits = "144" + std::string(35, '9') + "5";
    // The text has 39 digits, one over the limit. With 38 of them after the leading 1, e-165 puts
    // that 1 at 10^-127.
    EXPECT_EQ(shown(Decimal::parse(digits + "e-165")), "14e-128");
}

// The float32 0.1f is slightly above 0.1 in binary, yet must give 1e-1, not its long exact
// expansion.
TEST(Decimal, NumbersConvertByTheirShortestDecimalForm) {
    struct Case {
        Number number;
        std::string expected;
    };
    const Case cases[] = {
        {Number::float64(0.1), "1e-1"},
        {Number::float32(0.1f), "1e-1"},
        {Number::int64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808e0"},
        {Number::boolean(true), "1e0"},
        {Number::float64(1e300), "overflow"},
        {Number::float64(1e-300), "underflow"},
        {Number::float64(std::nan("")), "not a decimal number"},
        {Number::float64(-std::numeric_limits<double>::infinity()), "not a decimal number"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(Decimal::fromNumber(c.number)), c.expected) << c.expected;
}

TEST(Decimal, ParseRejectsWhatIsNotANumber) {
    // Text must be a number to its last character, so a trailing space or an exponent sign without
    // digits is refused.
    for (const char* text : {"", "-", "1.2.3", "1e", "1e+", "abc", "1 "})
        EXPECT_EQ(shown(Decimal::parse(text)), "not a decimal number") << '"' << text << '"';
    EXPECT_EQ(shown(Decimal::parse("1e999999999")), "overflow");
    // Zero stays zero whatever its exponent, so this does not overflow as the line above does.
    EXPECT_EQ(shown(Decimal::parse("0e999999999")), "0e0");
}

TEST(Decimal, ConvertsToTheNearestReal) {
    // Exact comparison is intended: adding the doubles 0.1 and 0.2 gives 0.30000000000000004,
    // which would fail.
    EXPECT_EQ(std::get<Decimal>(add(dec("0.1"), dec("0.2"))).toDouble(), 0.3);
    EXPECT_EQ(std::get<Decimal>(divide(dec("1"), dec("3"))).toDouble(), 1.0 / 3.0);
    EXPECT_EQ(dec("-25e-1").toDouble(), -2.5);
}
