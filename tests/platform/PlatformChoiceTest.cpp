/*
 * Checks how createPlatform settles on a backend from the KESTRUNE_PLATFORM variable, the caller's
 * Choice and the display variables. The environment variable goes before the caller's choice, and
 * only an automatic choice may fall back to headless. Each case sets the variables first, since
 * createPlatform reads them while it runs, and then looks at the log or at the exception.
 */
#include "platform/api/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ScopedEnvironment.h"

namespace kestrune::platform {
namespace {

using kestrune::testing::ScopedEnvironment;

// Only builds the path; the bundle is not created here.
std::filesystem::path someBundle() { return std::filesystem::path(std::getenv("HOME")) / "bundles" / "Choice.app"; }

// A display no X server serves, so the desktop backend cannot open it.
constexpr const char* kNoServer = ":987654";

// In the first row the variable beats Choice::Linux, so the bad display is never mentioned. An
// unknown name is logged and the caller's choice stands. With no display set, falling back is
// silent; with one set that cannot be opened, it is logged.
TEST(PlatformChoice, EnvironmentOverridesAndAnAutomaticChoiceWithoutADisplayFallsBackWithALogLine) {
    struct Case {
        const char* environment;
        const char* display;
        Choice choice;
        const char* logged;  // nullptr: nothing about the choice
    };
    const Case cases[] = {
        {"headless", kNoServer, Choice::Linux, nullptr},
        {"martian", nullptr, Choice::Headless, "unknown KESTRUNE_PLATFORM 'martian'"},
        {nullptr, nullptr, Choice::Automatic, nullptr},
        {nullptr, kNoServer, Choice::Automatic, "Platform: cannot open the X display ':987654' (DISPLAY); using headless"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.environment ? c.environment : "(unset)") << " "
                                          << (c.display ? c.display : "(no display)"));
        ScopedEnvironment forced("KESTRUNE_PLATFORM", c.environment);
        ScopedEnvironment display("DISPLAY", c.display);
        // Unset here so that the session running the tests cannot influence the choice.
        ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
        const auto platform = createPlatform(someBundle(), c.choice);
        ASSERT_TRUE(platform);
        EXPECT_EQ(platform->backendName(), "headless");
        if (c.logged) {
            EXPECT_TRUE(platform->systemLog().contains(c.logged));
            // Exactly one line, so the reason is not logged twice on the way to the fallback.
            EXPECT_EQ(platform->systemLog().lines().size(), 1u);
        } else {
            EXPECT_TRUE(platform->systemLog().lines().empty());
        }
    }
}

// A backend asked for by name, in the variable or by the caller, is not replaced by another:
// creation throws BackendUnavailable. In the first row "linux" in the variable even overrides
// Choice::Headless.
TEST(PlatformChoice, TheDesktopBackendAskedForByNameStopsWithTheDisplayItCouldNotOpen) {
    struct Case {
        const char* environment;
        const char* display;
        const char* wayland;
        Choice choice;
        const char* message;
    };
    const Case cases[] = {
        {"linux", kNoServer, nullptr, Choice::Headless, "cannot open the X display ':987654' (DISPLAY)"},
        {nullptr, kNoServer, nullptr, Choice::Linux, "cannot open the X display ':987654' (DISPLAY)"},
        {"linux", nullptr, nullptr, Choice::Automatic, "no X display: DISPLAY is not set"},
        {"linux", nullptr, "wayland-7", Choice::Automatic, "DISPLAY is not set (the desktop backend runs on XWayland under 'wayland-7')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ScopedEnvironment forced("KESTRUNE_PLATFORM", c.environment);
        ScopedEnvironment display("DISPLAY", c.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
        try {
            createPlatform(someBundle(), c.choice);
            // Reached only when nothing was thrown; without it such a case would pass unnoticed.
            ADD_FAILURE() << "created a platform";
        } catch (const BackendUnavailable& unavailable) {
            EXPECT_NE(std::string(unavailable.what()).find(c.message), std::string::npos) << unavailable.what();
        }
    }
}

}  // namespace
}  // namespace kestrune::platform
