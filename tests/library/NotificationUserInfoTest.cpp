// The persistent identifiers a notification's user info carries.
#include "Library/notifications/NotificationUserInfo.h"

#include <gtest/gtest.h>

#include "Library/value/Description.h"
#include "ValuePrinters.h"

namespace kestrune::notifications {
namespace {

TEST(NotificationUserInfo, PersistentIDValuesFromTextAndNumbers) {
    const struct {
        Value value;
        const char* hex;
    } cases[] = {
        {Value::int32(255), "00000000000000FF"},
        {Value::int32(-1), "FFFFFFFFFFFFFFFF"},
        {Value("  -16 apples"), "FFFFFFFFFFFFFFF0"},
        {Value("not a number"), "0000000000000000"},
        {Value("99999999999999999999"), "7FFFFFFFFFFFFFFF"},
        {Value("-99999999999999999999"), "8000000000000000"},
        {Value::float64(255.9), "00000000000000FF"},
        {Value::boolean(true), "0000000000000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(persistentIDText(persistentIDValue(c.value)), c.hex) << describe(c.value);
}

}  // namespace
}  // namespace kestrune::notifications
