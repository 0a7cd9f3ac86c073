#include <gtest/gtest.h>

#include "Library/value/Conversion.h"
#include "Library/value/Description.h"

using namespace kestrune;

TEST(Value, NumbersCompareByValueAcrossKinds) {
    EXPECT_EQ(Value::int32(1), Value::float64(1.0));
    EXPECT_EQ(Value::boolean(true), Value::int32(1));
    EXPECT_NE(Value::int32(1), Value("1"));
    EXPECT_EQ(Value::int32(1).hash(), Value::float64(1.0).hash());
}
