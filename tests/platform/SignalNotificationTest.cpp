// The one rule from a broadcast signal to a distributed notification, over a table of argument
// types, the filter the handler's user info then passes, and the names a signal may have.
#include "platform/linux/common/SignalNotification.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Library/notifications/NotificationUserInfo.h"
#include "Library/value/Description.h"
#include "platform/common/SignalNames.h"
#include "library/ValuePrinters.h"

namespace kestrune::platform::linuxdesktop {
namespace {

// Checks the path from a signal's arguments to the notification a handler sees. Text in GVariant's
// own notation is parsed into an argument, converted by valueFromSignalArgument and compared with
// the expected value, first for equality and then for kind. Later tests pass parameter tuples to
// distributedNotificationFromSignal, feed one result to the user info filter, and split
// notification names back into interface and member. Text that does not parse records a failure
// and yields a default Value, so the remaining rows of the table still run.
Value argumentValue(const char* text) {
    GError* error = nullptr;
    GVariant* variant = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
    EXPECT_NE(variant, nullptr) << text << ": " << (error ? error->message : "");
    g_clear_error(&error);
    if (!variant) return Value();
    g_variant_ref_sink(variant);
    Value value = valueFromSignalArgument(variant);
    g_variant_unref(variant);
    return value;
}

// Two numbers are compared by their number kind, so an int32 255 and an int64 255 differ here
// whatever == says of them. Everything else, including a number beside a non-number, is compared
// by the storage alternative it occupies.
bool sameKind(const Value& a, const Value& b) {
    if (a.number() && b.number()) return a.number()->kind() == b.number()->kind();
    return a.storage().index() == b.storage().index();
}

// Byte and uint16 widen to int32, while int16 and uint32 keep their own kinds. A uint64 stays
// exact as int64 up to 9223372036854775807; above that it becomes a float64.
TEST(SignalNotification, EachArgumentTypeHasOneForm) {
    const struct {
        // In this notation a bare integer is an int32, angle brackets box a variant, and @as or
        // @mi gives a type that the text alone could not supply.
        const char* variant;
        // Containers are expected as JSON text, not as nested values. The byte string b'ab'
        // therefore shows its terminating zero as [97,98,0], nan and inf become null, and an empty
        // maybe is the string "null", not a null Value.
        Value expected;
    } cases[] = {
        {"'text'", Value("text")},
        {"objectpath '/org/example'", Value("/org/example")},
        {"signature 'a{sv}'", Value("a{sv}")},
        {"true", Value::boolean(true)},
        {"byte 0xff", Value::int32(255)},
        {"int16 -7", Number::int16(-7)},
        {"uint16 65535", Value::int32(65535)},
        {"int32 -2147483648", Value::int32(std::numeric_limits<std::int32_t>::min())},
        {"uint32 4294967295", Number::uint32(4294967295u)},
        {"int64 -9223372036854775808", Value::int64(std::numeric_limits<std::int64_t>::min())},
        {"uint64 9223372036854775807", Value::int64(std::numeric_limits<std::int64_t>::max())},
        {"uint64 18446744073709551615", Value::float64(18446744073709551615.0)},
        {"2.5", Value::float64(2.5)},
        {"<<'nested variant'>>", Value("nested variant")},
        {"<int64 5000000000>", Value::int64(5000000000LL)},
        {"[1, 2, 3]", Value("[1,2,3]")},
        {"@as []", Value("[]")},
        {"(1, 'x', [true])", Value("[1,\"x\",[true]]")},
        {"{'b': <2>, 'a': <'z'>}", Value("{\"b\":2,\"a\":\"z\"}")},
        {"{1: 'one'}", Value("{\"1\":\"one\"}")},
        {"[{'k': <[int64 9007199254740993]>}]", Value("[{\"k\":[9007199254740993]}]")},
        {"b'ab'", Value("[97,98,0]")},
        {"[nan, inf]", Value("[null,null]")},
        {"@mi nothing", Value("null")},
    };
    for (const auto& c : cases) {
        const Value value = argumentValue(c.variant);
        EXPECT_EQ(value, c.expected) << c.variant << " gave " << describe(value);
        EXPECT_TRUE(sameKind(value, c.expected)) << c.variant << " kind";
    }
}

TEST(SignalNotification, NameObjectAndUserInfoInOrder) {
    // The parsed tuple starts with a floating reference; sinking it makes this test the owner, so
    // it outlives the call and is released once afterwards.
    GVariant* parameters = g_variant_ref_sink(g_variant_new_parsed("('done', int64 255, [1])"));
    const notifications::DistributedNotification notification =
        distributedNotificationFromSignal(":1.42", "/com/example/Sync", "com.example.Sync", "Done", parameters);
    g_variant_unref(parameters);
    EXPECT_EQ(notification.name, "com.example.Sync.Done");
    EXPECT_EQ(notification.object, Value("/com/example/Sync"));
    // Comparing the whole description pins the order of the entries as well as their values. It
    // also shows that 255 stays a number while the array arrives as the quoted string "[1]".
    EXPECT_EQ(describe(Value(notification.userInfo)),
              "{\"sender\" = \":1.42\"; \"path\" = \"/com/example/Sync\"; \"interface\" = \"com.example.Sync\"; "
              "\"member\" = \"Done\"; \"arg0\" = \"done\"; \"arg1\" = 255; \"arg2\" = \"[1]\"}");

    // Null parameters mean a signal without arguments: sender, path, interface and member remain,
    // and there is no arg0.
    const notifications::DistributedNotification bare = distributedNotificationFromSignal(":1.1", "/", "a.b", "C", nullptr);
    EXPECT_EQ(bare.userInfo.size(), 4u);
}

TEST(SignalNotification, ContainersPassTheFilterAsTextAndPersistentIDsBecomeHexadecimal) {
    GVariant* parameters = g_variant_ref_sink(g_variant_new_parsed("({'PersistentID': <1>}, 'x')"));
    notifications::DistributedNotification notification =
        distributedNotificationFromSignal(":1.2", "/", "org.example.Player", "Changed", parameters);
    g_variant_unref(parameters);
    // The signal supplies only keys such as "sender" and "arg0", so a top-level PersistentID has
    // to be added by hand. As 64-bit two's complement, -2 reads FFFFFFFFFFFFFFFE. The same key
    // inside arg0 is already text by then and keeps its 1.
    notification.userInfo.set("PersistentID", Value::int64(-2));
    const Dictionary userInfo = notifications::distributedUserInfo(notification.userInfo);
    EXPECT_EQ(*userInfo.find("arg0"), Value("{\"PersistentID\":1}"));
    EXPECT_EQ(*userInfo.find("PersistentID"), Value("FFFFFFFFFFFFFFFE"));
}

TEST(SignalNotification, NamesAreInterfaceDotMemberAsTheBusNamesThem) {
    const auto split = signalNameFromNotificationName("org.freedesktop.login1.Manager.PrepareForSleep");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->interfaceName, "org.freedesktop.login1.Manager");
    EXPECT_EQ(split->memberName, "PrepareForSleep");

    // "a." and 253 letters make 255 characters, the longest interface name accepted; one more "b"
    // is refused below. The member has a separate limit of 255, so the joined name may be longer
    // than either.
    const std::string longest = "a." + std::string(253, 'b');
    for (const std::string& good : {std::string("com.example.Sync.Done"), std::string("_a._b._c"),
                                    std::string("a.b2.C_3"), longest + ".Done", "com.example." + std::string(255, 'D')})
        EXPECT_TRUE(signalNameFromNotificationName(good)) << good;
    // The split is at the last dot, so "Sync.Done" leaves the interface "Sync", which has no dot
    // of its own and is refused. The other rows have empty elements, a leading digit, a character
    // outside ASCII letters, digits and underscore, or too great a length.
    for (const std::string& bad :
         {std::string("Sync.Done"), std::string("Done"), std::string(""), std::string("com.example."),
          std::string("com..example.Done"), std::string(".com.example.Done"), std::string("com.example.Do-ne"),
          std::string("com.example.1Done"), std::string("com.1example.Done"), std::string("com.ex\xc3\xa4mple.Done"),
          longest + "b.Done", "com.example." + std::string(256, 'D') /* the bus refuses it */})
        EXPECT_FALSE(signalNameFromNotificationName(bad)) << bad;
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
