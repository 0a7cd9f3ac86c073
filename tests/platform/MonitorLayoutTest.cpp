// GDK's monitors in the framework's and the script's coordinates, with a primary monitor that is
// not at the X screen's origin.
#include "platform/linux/common/MonitorLayout.h"

#include <gtest/gtest.h>

namespace kestrune::platform::linuxdesktop {
namespace {

// A 1920 x 1080 monitor to the right of a primary 1280 x 800 one, its top 100 pixels higher:
// X's origin is the top-left of their bounding box.
const MonitorLayout kTwoMonitors({
    {{0, 100, 1280, 800}, {0, 130, 1280, 770}},  // primary, a 30-point panel at its top
    {{1280, 0, 1920, 1080}, {1280, 0, 1920, 1040}},  // a 40-point panel at its bottom
});

TEST(MonitorLayout, ScreensAreFramedFromThePrimaryMonitorsBottomLeftCorner) {
    const auto screens = kTwoMonitors.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0], (Screen{{0, 0, 1280, 800}, {0, 0, 1280, 770}}));
    EXPECT_EQ(screens[1], (Screen{{1280, -180, 1920, 1080}, {1280, -140, 1920, 1040}}));
    EXPECT_TRUE(MonitorLayout({}).screens().empty());
}

TEST(MonitorLayout, AMonitorLeftOfThePrimaryHasNegativeCoordinates) {
    // X's origin is the left monitor's corner; the primary's is the records' origin.
    const MonitorLayout leftAndPrimary({
        {{1024, 0, 1280, 800}, {1024, 0, 1280, 800}},
        {{0, 200, 1024, 768}, {0, 200, 1024, 768}},
    });
    EXPECT_EQ(leftAndPrimary.screens()[1], (Screen{{-1024, -168, 1024, 768}, {-1024, -168, 1024, 768}}));
    EXPECT_EQ(leftAndPrimary.frameworkFromRoot({10, 300}), (Point{-1014, 500}));
    EXPECT_EQ(leftAndPrimary.rootFromGlobal({-1014, 300}), (Point{10, 300}));
}

TEST(MonitorLayout, PointsCrossBetweenRootGlobalAndFrameworkCoordinates) {
    struct Case {
        Point root, global, framework;
    };
    const Case cases[] = {
        {{0, 100}, {0, 0}, {0, 800}},          // the primary's top-left corner
        {{0, 900}, {0, 800}, {0, 0}},          // its bottom-left corner
        {{1500, 50}, {1500, -50}, {1500, 850}},  // on the second monitor, above the primary's top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.root.x << ", " << c.root.y);
        EXPECT_EQ(kTwoMonitors.frameworkFromRoot(c.root), c.framework);
        EXPECT_EQ(kTwoMonitors.rootFromGlobal(c.global), c.root);
        EXPECT_EQ(kTwoMonitors.globalFromFramework(c.framework), c.global);
        EXPECT_EQ(kTwoMonitors.frameworkFromGlobal(c.global), c.framework);
    }
}

}  // namespace
}  // namespace kestrune::platform::linuxdesktop
