// Which notifications Noticewell writes, in what form, and the default that decides repeats.
#include "monitor/NotificationLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "monitor/MonitorDefaults.h"

namespace kestrune::monitor {
namespace {

notifications::DistributedNotification posted(std::string name, Value object = Value::missingValue()) {
    notifications::DistributedNotification n{std::move(name), std::move(object), {}};
    n.userInfo.set("arg0", Value("x"));
    return n;
}

TEST(NotificationLog, TheEntryShowsNameObjectAndUserInfo) {
    EXPECT_EQ(NotificationLog::entryText(posted("a.b.C", Value("/a/b"))),
              "name: a.b.C\nobject: /a/b\nuserInfo: {\"arg0\" = \"x\"}\n\n--\n\n");
    EXPECT_EQ(NotificationLog::entryText(posted("a.b.C")), "name: a.b.C\nobject: (null)\nuserInfo: {\"arg0\" = \"x\"}\n\n--\n\n");
}

TEST(NotificationLog, AKeyIsTheNameAndTheObjectAndRepeatsAreWrittenOnlyWhenAsked) {
    NotificationLog once(true);
    EXPECT_TRUE(once.entryFor(posted("a.b.C", Value("/one"))));
    EXPECT_FALSE(once.entryFor(posted("a.b.C", Value("/one"))));
    EXPECT_TRUE(once.entryFor(posted("a.b.C", Value("/two"))));
    EXPECT_TRUE(once.entryFor(posted("a.b.C")));
    EXPECT_FALSE(once.entryFor(posted("a.b.C")));
    // The name glued to the object is the key, as it always was.
    EXPECT_FALSE(once.entryFor(posted("a.b.C/", Value("one"))));

    NotificationLog every(false);
    EXPECT_TRUE(every.entryFor(posted("a.b.C", Value("/one"))));
    EXPECT_TRUE(every.entryFor(posted("a.b.C", Value("/one"))));
}

TEST(MonitorDefaults, DontPrintSameNotificationIsTrueUnlessTheDefaultsTurnItOff) {
    namespace fs = std::filesystem;
    const fs::path file = platform::UserDefaults::fileForBundleIdentifier(kBundleIdentifier);
    EXPECT_EQ(file, fs::path(std::getenv("XDG_CONFIG_HOME")) / "kestrune" / "org.kestrune.Noticewell.plist");
    fs::create_directories(file.parent_path());
    const auto readWith = [&](const std::string& value) {
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>dontPrintSameNotification</key>"
                            << value << "</dict></plist>\n";
        return dontPrintSameNotification(platform::UserDefaults(file));
    };
    EXPECT_FALSE(readWith("<false/>"));
    EXPECT_TRUE(readWith("<true/>"));
    EXPECT_FALSE(readWith("<integer>0</integer>"));
    EXPECT_TRUE(readWith("<integer>2</integer>"));
    EXPECT_TRUE(readWith("<string>no</string>"));
    EXPECT_TRUE(readWith("<real>0</real>"));
    fs::remove(file);
    EXPECT_TRUE(dontPrintSameNotification(platform::UserDefaults(file)));
    std::ofstream(file) << "garbage";
    EXPECT_TRUE(dontPrintSameNotification(platform::UserDefaults(file)));
    fs::remove_all(file.parent_path());
}

}  // namespace
}  // namespace kestrune::monitor
