// Running applications by bundle identifier or name, as every command naming an application
// finds them.
#include <gtest/gtest.h>

#include "app/automation/RunningApplicationsWithNameOrBundleIdentifier.h"
#include "platform/headless/Desktop.h"

namespace kestrune::testing {
namespace {

using platform::RunningApplication;

std::vector<std::int32_t> pids(const std::vector<RunningApplication>& applications) {
    std::vector<std::int32_t> found;
    for (const auto& application : applications) found.push_back(application.processIdentifier);
    return found;
}

class RunningApplicationLookup : public ::testing::Test {
protected:
    RunningApplicationLookup() : desktop_(host(), changes_) {
        desktop_.setRunningApplications({
            app(10, "Mail", "org.example.mail", "/opt/Post.app"),
            app(11, "Notes", std::nullopt, std::nullopt),
            app(12, "Post", "org.example.post", std::nullopt),
            app(13, "Editor", "org.example.Mail", "/opt/Mail.app"),
            app(14, "Mail", "org.other.mail", "/opt/Other.app"),
        });
    }
    static RunningApplication host() { return app(1, "Host", "org.kestrune.host", "/opt/Host.app"); }
    static RunningApplication app(std::int32_t pid, std::optional<std::string> name, std::optional<std::string> id,
                                  std::optional<std::string> path) {
        RunningApplication application;
        application.processIdentifier = pid;
        application.localizedName = std::move(name);
        application.bundleIdentifier = std::move(id);
        if (path) application.bundlePath = *path;
        return application;
    }
    platform::DesktopChanges changes_;
    platform::headless::Desktop desktop_;
};

TEST_F(RunningApplicationLookup, ByIdentifierThenByNameOrBundleFileName) {
    struct Case {
        const char* text;
        std::vector<std::int32_t> found;
    };
    const Case cases[] = {
        {"org.example.mail", {10}},  // exact identifier
        {"Mail", {10, 13, 14}},      // localized name, or the bundle's file name (13), in order
        {"Post", {10, 12}},          // 10's bundle is Post.app; 12 is named so
        {"Notes", {11}},             // no bundle: its name alone
        {"mail", {}},                // case-sensitive
        {"Post.app", {}},            // the file name without its extension
        {"org.kestrune.host", {1}},  // the host is running too
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pids(runningApplicationsWithNameOrBundleIdentifier(desktop_, c.text)), c.found) << c.text;
}

TEST_F(RunningApplicationLookup, AnIdentifierMatchHidesTheNameMatches) {
    desktop_.addRunningApplication(app(20, "Word", "Mail", std::nullopt));
    EXPECT_EQ(pids(runningApplicationsWithNameOrBundleIdentifier(desktop_, "Mail")), std::vector<std::int32_t>{20});
    EXPECT_EQ(pids(runningApplicationsWithName(desktop_, "Mail")), (std::vector<std::int32_t>{10, 13, 14}));
}

}  // namespace
}  // namespace kestrune::testing
