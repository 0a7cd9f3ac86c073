// A bundle's D-Bus application id, and a launch's arguments split into URLs and paths.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include "platform/api/Instance.h"
#include "platform/linux/instance/ApplicationId.h"
#include "platform/linux/instance/DesktopEntry.h"

namespace kestrune::platform {
namespace {

// Characters that are not allowed become underscores, one per byte: the two-byte "ü" gives "__".
// An element starting with a digit gets a leading underscore, empty elements are dropped, and an
// id with a single element gets the "local.kestrune." prefix, as D-Bus names need a dot.
TEST(ApplicationId, ValidIdsStayAndOthersAreMappedToTheNearestValidOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"org.kestrune.example.counter", "org.kestrune.example.counter"},
        {"com.example.my-app", "com.example.my-app"},
        {"com.example.My App!", "com.example.My_App_"},
        {"com.3com.tool", "com._3com.tool"},
        {"single", "local.kestrune.single"},
        {"a..b.", "a.b"},
        {"", "local.kestrune.application"},
        {"ünï.côde", "__n__.c__de"},
    };
    for (const auto& [bundle, id] : cases) {
        EXPECT_EQ(linuxdesktop::applicationIdFor(bundle), id) << bundle;
        EXPECT_TRUE(g_application_id_is_valid(linuxdesktop::applicationIdFor(bundle).c_str())) << bundle;
    }
    // 302 characters go in and 255 come out, the longest name D-Bus allows.
    EXPECT_EQ(linuxdesktop::applicationIdFor(std::string(300, 'a') + ".b").size(), 255u);
    // Object paths may not contain hyphens, which application ids may, so the hyphen turns into an
    // underscore here only.
    EXPECT_EQ(linuxdesktop::objectPathForApplicationId("com.example.my-app"), "/com/example/my_app");
}

TEST(OpenArguments, DeclaredSchemesAreUrlsAndTheRestPaths) {
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // Schemes match without regard to case, and matching URLs stay undecoded. A file URL becomes a
    // decoded path. An undeclared scheme such as mailto is read as a relative file name.
    const InstanceRequest request = openRequest(
        {"counter://a?b=%20", "relative/file.txt", "COUNTER:upper", "file:///tmp/with%20space", "mailto:x@y", "/abs/../p"},
        {"counter"});
    EXPECT_EQ(request.kind, InstanceRequest::Kind::open);
    EXPECT_EQ(request.urls, (std::vector<std::string>{"counter://a?b=%20", "COUNTER:upper"}));
    EXPECT_EQ(request.paths, (std::vector<std::string>{std::string(cwd) + "/relative/file.txt", "/tmp/with space",
                                                       std::string(cwd) + "/mailto:x@y", "/p"}));
    EXPECT_EQ(openRequest({}, {"counter"}).kind, InstanceRequest::Kind::reopen);
}

TEST(DesktopEntryExec, PathsAreQuotedOnlyWhenTheyMustBe) {
    EXPECT_EQ(linuxdesktop::execArgument("/usr/bin/kestrune"), "/usr/bin/kestrune");
    EXPECT_EQ(linuxdesktop::execArgument("/home/a b/K$.app"), "\"/home/a b/K\\$.app\"");
    // A percent sign starts a field code in an Exec line, so it cannot stand unquoted.
    EXPECT_FALSE(linuxdesktop::needsNoQuoting("/x/%U"));
}

}  // namespace
}  // namespace kestrune::platform
