#include "platform/api/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrune::platform {
namespace {

// Sets an environment variable for one scope, restoring what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::filesystem::path someBundle() { return std::filesystem::path(std::getenv("HOME")) / "bundles" / "Choice.app"; }

TEST(PlatformChoice, EnvironmentOverridesAndAnUnbuiltBackendFallsBackWithALogLine) {
    struct Case {
        const char* environment;
        const char* display;
        Choice choice;
        const char* logged;  // nullptr: nothing about the choice
    };
    const Case cases[] = {
        {"headless", ":0", Choice::Linux, nullptr},
        {"linux", nullptr, Choice::Headless, "the linux backend is not built here; using headless"},
        {"martian", nullptr, Choice::Headless, "unknown KESTRUNE_PLATFORM 'martian'"},
        {nullptr, nullptr, Choice::Automatic, nullptr},
        {nullptr, ":0", Choice::Automatic, "the linux backend is not built here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.environment ? c.environment : "(unset)") << " "
                                          << (c.display ? c.display : "(no display)"));
        ScopedEnvironment forced("KESTRUNE_PLATFORM", c.environment);
        ScopedEnvironment display("DISPLAY", c.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
        const auto platform = createPlatform(someBundle(), c.choice);
        ASSERT_TRUE(platform);
        EXPECT_EQ(platform->backendName(), "headless");
        if (c.logged)
            EXPECT_TRUE(platform->systemLog().contains(c.logged));
        else
            EXPECT_TRUE(platform->systemLog().lines().empty());
    }
}

}  // namespace
}  // namespace kestrune::platform
