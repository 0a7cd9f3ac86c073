/*
 * Checks formatting with a caller's format string and reading a number from the start of a text. A
 * format may hold at most one conversion, and it must suit the kind of argument given; otherwise
 * the result is nothing, not partly formatted text. Number reading has no failure result: text
 * without a leading number gives zero.
 */
#include "Library/text/Printf.h"

#include <gtest/gtest.h>

#include <utility>

#include "Library/text/NumericText.h"

namespace kestrune {
namespace {

TEST(Printf, OneConversionOfTheArgumentsKind) {
    EXPECT_EQ(formatWithInteger("%05d", 42), "00042");
    EXPECT_EQ(formatWithInteger("[%-4x|%+i]%%", 255), std::nullopt);  // two conversions
    EXPECT_EQ(formatWithInteger("[%-4x]%%", 255), "[ff  ]%");
    // The first two percent signs make one literal sign, "%#o" prints 8 as 010, and the last pair
    // makes another.
    EXPECT_EQ(formatWithInteger("%%%#o%%", 8), "%010%");
    EXPECT_EQ(formatWithInteger("no conversion 100%%", 7), "no conversion 100%");
    // The explicit length of 5 carries the zero byte into the format; a plain C string would end
    // after "a".
    EXPECT_EQ(formatWithInteger(std::string_view("a\0b%d", 5), 3), std::string("a\0b3", 4));
    EXPECT_EQ(formatWithReal("%.2f", 3.14159), "3.14");
    EXPECT_EQ(formatWithReal("%lf|%%", 0.5), "0.500000|%");
    // 1234.5 lies halfway between the two nearest results and goes to the even digit; one blank
    // fills the width of 10.
    EXPECT_EQ(formatWithReal("%10.3e", 1234.5), " 1.234e+03");
    EXPECT_EQ(formatWithReal("%g", 0.0001), "0.0001");
}

TEST(Printf, HostileFormatsAreRefused) {
    for (const char* format : {"%s", "%@", "%n", "%p", "%c", "%d%d", "%*d", "%.*d", "%1$d", "%", "abc%", "%ld",
                               "%hhd", "%lld", "%f", "%5000d", "%.5000d", "%-%d"}) {
        EXPECT_EQ(formatWithInteger(format, 1), std::nullopt) << format;
    }
    for (const char* format : {"%d", "%x", "%Lf", "%s", "%f%f", "%*f", "%"}) {
        EXPECT_EQ(formatWithReal(format, 1.0), std::nullopt) << format;
    }
}

TEST(NumericText, LeadingNumbers) {
    EXPECT_EQ(leadingIntegerValue("42.9"), 42);
    EXPECT_EQ(leadingIntegerValue("  -17abc"), -17);
    EXPECT_EQ(leadingIntegerValue("+5"), 5);
    EXPECT_EQ(leadingIntegerValue("abc"), 0);
    EXPECT_EQ(leadingIntegerValue(""), 0);
    // Values beyond 32 bits stop at the nearest limit instead of wrapping.
    EXPECT_EQ(leadingIntegerValue("99999999999"), 2147483647);
    EXPECT_EQ(leadingIntegerValue("-99999999999"), -2147483647 - 1);
    EXPECT_DOUBLE_EQ(leadingRealValue("3.14159"), 3.14159);
    EXPECT_DOUBLE_EQ(leadingRealValue(" 1e3x"), 1000.0);
    EXPECT_DOUBLE_EQ(leadingRealValue("x1"), 0.0);
}

TEST(NumericText, LeadingRealReadsOnlyDecimalNotation) {
    // Hexadecimal text reads as the zero before its "x", and an exponent without digits is left
    // out, so "7e" is 7.
    const std::pair<const char*, double> cases[] = {
        {"0x1A", 0.0}, {"-0x10", -0.0}, {"inf", 0.0}, {"-infinity", 0.0}, {"nan", 0.0},
        {".5", 0.5},   {"-2.5e-1z", -0.25}, {"7e", 7.0}, {"1.e2", 100.0}, {"+.e1", 0.0},
    };
    for (const auto& [text, expected] : cases) EXPECT_DOUBLE_EQ(leadingRealValue(text), expected) << text;
}

}  // namespace
}  // namespace kestrune
