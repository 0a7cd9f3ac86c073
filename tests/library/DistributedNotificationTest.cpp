// The names distributed notifications are posted under, and the persistent identifiers their
// user info carries.
#include "Library/notifications/DistributedNotification.h"

#include <gtest/gtest.h>

#include <string>

#include "Library/notifications/NotificationUserInfo.h"
#include "Library/value/Description.h"
#include "ValuePrinters.h"

namespace kestrune::notifications {
namespace {

TEST(DistributedNotification, NamesAreInterfaceDotMember) {
    // The split falls at the last dot, so the interface name keeps its own dots.
    const auto split = signalNameFromNotificationName("org.freedesktop.login1.Manager.PrepareForSleep");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->interfaceName, "org.freedesktop.login1.Manager");
    EXPECT_EQ(split->memberName, "PrepareForSleep");

    // 2 + 253 makes 255 characters, the longest interface name D-Bus allows. The list of bad names
    // adds one "b" to reach 256.
    const std::string longest = "a." + std::string(253, 'b');
    for (const std::string& good : {std::string("com.example.Sync.Done"), std::string("_a._b._c"),
                                    std::string("a.b2.C_3"), longest + ".Done"})
        EXPECT_TRUE(signalNameFromNotificationName(good)) << good;
    // "Sync.Done" fails because the interface left after the split, "Sync", has a single element,
    // while D-Bus asks for two or more. The others break the rules on empty elements, characters,
    // leading digits or length.
    for (const std::string& bad :
         {std::string("Sync.Done"), std::string("Done"), std::string(""), std::string("com.example."),
          std::string("com..example.Done"), std::string(".com.example.Done"), std::string("com.example.Do-ne"),
          std::string("com.example.1Done"), std::string("com.1example.Done"), std::string("com.exämple.Done"),
          longest + "b.Done", "com.example." + std::string(256, 'D') /* the bus refuses it */})
        EXPECT_FALSE(signalNameFromNotificationName(bad)) << bad;
}

TEST(DistributedNotification, PersistentIDValuesFromTextAndNumbers) {
    // The expected text is the signed 64-bit value in two's complement, as 16 upper-case digits:
    // -16 becomes 2^64 - 16, which ends in F0. Text gives its leading integer, or 0 without one,
    // and is held to the 64-bit range when too large; 255.9 loses its fraction.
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
